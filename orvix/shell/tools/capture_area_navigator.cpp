/*
 * Converts the capture window from sensor pixels into pane pixels once, in the constructor, using
 * the pane's size at that moment. Later moves work in pane pixels, and SensorOffsets scales back.
 * Contains decides whether a press starts a drag, Move applies a drag step, and Draw paints the
 * field and the rectangle.
 */
#include "orvix/shell/tools/capture_area_navigator.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "orvix/shell/trace.h"

namespace orvix {

namespace {
const QColor kFieldColour(255, 255, 255);
const QColor kAreaColour(180, 180, 180);
const QColor kOutlineColour(255, 0, 0);
}  // namespace

CaptureAreaNavigator::CaptureAreaNavigator(QWidget* window, unsigned offsetH, unsigned offsetV,
                                           unsigned width, unsigned height)
    : window_(window) {
  pane_width_ = window->width();
  pane_height_ = window->height();
  // An empty pane would divide by zero; it has nothing to show anyway.
  scale_x_ = float(kSensorWidth) / float(std::max(pane_width_, 1));
  scale_y_ = float(kSensorHeight) / float(std::max(pane_height_, 1));
  // Truncation loses precision: offset 805 at scale 8 gives 100, and SensorOffsets then returns
  // 800.
  left_ = int(float(offsetH) / scale_x_);
  top_ = int(float(offsetV) / scale_y_);
  width_ = int(float(width) / scale_x_);
  height_ = int(float(height) / scale_y_);
}

CaptureAreaNavigator::~CaptureAreaNavigator() = default;

bool CaptureAreaNavigator::Contains(int x, int y) const {
  return left_ < x && x < left_ + width_ && top_ < y && y < top_ + height_;
}

bool CaptureAreaNavigator::Move(int dx, int dy) {
  left_ += dx;
  top_ += dy;
  if (TraceEnabled())
    Trace(QStringLiteral(" Move Offset: %1, %2 New Offset: Left %3, Top %4 ").arg(dx).arg(dy).arg(left_).arg(top_));
  // One bound per move: the receiver clamps the offsets again, and the next free move redraws.
  bool edge = true;
  // The else-if chain fixes at most one bound: moving to (-3, -5) sets left to 0 but leaves top at
  // -5 for this call.
  if (left_ < 0)
    left_ = 0;
  else if (top_ < 0)
    top_ = 0;
  else if (left_ > pane_width_ - width_)
    left_ = pane_width_ - width_;
  else if (top_ > pane_height_ - height_)
    top_ = pane_height_ - height_;
  else
    edge = false;
  Trace(edge ? QStringLiteral(" Arrive Edge") : QStringLiteral(" Not Arrive Edge"));
  if (!edge && window_) window_->update();
  if (TraceEnabled()) Trace(QStringLiteral("After Adjust Move Offset: Left %1, Top %2").arg(left_).arg(top_));
  return edge;
}

QPoint CaptureAreaNavigator::SensorOffsets() const {
  return {int(float(left_) * scale_x_), int(float(top_) * scale_y_)};
}

void CaptureAreaNavigator::Draw(QPainter& painter) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Half-pixel insets keep one-pixel lines on whole device pixels at every scale factor.
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(kFieldColour);
  // The field covers the whole pane, with its border drawn just inside the pane's edges.
  painter.drawRect(QRectF(0.5, 0.5, pane_width_ - 1, pane_height_ - 1));
  const QRectF area(left_ + 0.5, top_ + 0.5, width_, height_);
  painter.setBrush(kAreaColour);
  painter.drawRect(area);
  painter.setPen(QPen(kOutlineColour, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);
  painter.restore();
}

}  // namespace orvix
