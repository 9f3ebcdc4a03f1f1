/*
 * Turns left-button drags on the navigator into capture offsets. A press inside the navigator
 * starts a drag. Each move shifts it by the distance since the previous move and emits the
 * resulting sensor offsets, and the release ends the drag. Until Attach is called the pane is
 * plain white and ignores drags.
 */
#include "orvix/shell/tools/navigator_pane.h"

#include <QMouseEvent>
#include <QPainter>

namespace orvix {

NavigatorPane::NavigatorPane(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

NavigatorPane::~NavigatorPane() = default;

void NavigatorPane::Attach(unsigned offsetH, unsigned offsetV, unsigned width, unsigned height) {
  // A later call replaces the navigator and its position outright.
  navigator_ = std::make_unique<CaptureAreaNavigator>(this, offsetH, offsetV, width, height);
  update();
}

void NavigatorPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (navigator_)
    navigator_->Draw(painter);
  else
    painter.fillRect(rect(), Qt::white);
}

void NavigatorPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    button_down_ = true;
    const QPoint p = event->position().toPoint();
    // A press outside the navigator sets button_down_ but not grabbed_, so the moves that follow
    // do nothing.
    grabbed_ = navigator_ && navigator_->Contains(p.x(), p.y());
    if (grabbed_) {
      last_point_ = p;
      // Qt already routes the pressed button's moves and release here; the explicit grab makes
      // the drag's ownership of the mouse plain.
      grabMouse();
    }
  }
  QWidget::mousePressEvent(event);
}

void NavigatorPane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    button_down_ = false;
    if (grabbed_) releaseMouse();
    grabbed_ = false;
  }
  QWidget::mouseReleaseEvent(event);
}

void NavigatorPane::mouseMoveEvent(QMouseEvent* event) {
  if (button_down_ && grabbed_ && navigator_) {
    const QPoint p = event->position().toPoint();
    navigator_->Move(p.x() - last_point_.x(), p.y() - last_point_.y());
    const QPoint offsets = navigator_->SensorOffsets();
    emit captureOffsetChanged(offsets.x(), offsets.y());
    // Moves are relative, so the reference point follows each handled move.
    last_point_ = p;
  }
  QWidget::mouseMoveEvent(event);
}

}  // namespace orvix
