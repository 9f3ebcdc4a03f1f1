/*
 * Draws a HistogramCounts as a filled step graph. SetCounts stores a copy and schedules a repaint.
 * paintEvent then draws the grid, adds each counted channel's area onto the others, and finally
 * draws the edge markers. The scale comes from bins 1 to 254 only, so bins 0 and 255 are cut at
 * the top and flagged instead.
 */
#include "orvix/shell/tools/histogram_plot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvix::shell {

namespace {

const QColor kBackground(32, 32, 32);
const QColor kGrid(90, 90, 90);
const QColor kChannelColours[3] = {QColor(235, 60, 60), QColor(60, 200, 60), QColor(70, 110, 255)};
const QColor kGreyColour(220, 220, 220);
// Translucent areas added together: where channels overlap the colours mix towards white.
constexpr int kFillAlpha = 110;

}  // namespace

HistogramPlot::HistogramPlot(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole rectangle itself, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(256, 120);
}

QSize HistogramPlot::sizeHint() const { return {384, 200}; }

void HistogramPlot::SetCounts(const HistogramCounts& counts) {
  counts_ = counts;
  update();
}

void HistogramPlot::paintEvent(QPaintEvent*) {
  // Logical coordinates throughout, fractional where it helps: Qt maps them to device pixels, so
  // the drawing is as sharp at a scale factor of 2 as at 1.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), kBackground);
  // A 4-pixel margin on each side: at the 384 x 200 size hint the area is 376 x 192.
  const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);

  QPen grid(kGrid, 1, Qt::DotLine);
  grid.setCosmetic(true);
  painter.setPen(grid);
  // Three dotted lines split the value axis into quarters, at values 64, 128 and 192.
  for (int i = 1; i < 4; ++i) {
    const double x = area.left() + area.width() * i / 4;
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
  }
  painter.drawRect(area);
  if (counts_.channels == 0) return;

  // Starts at 1 so heightOf never divides by zero when bins 1 to 254 are all empty.
  std::uint32_t tallest = 1;
  for (int c = 0; c < counts_.channels; ++c)
    for (int v = 1; v < 255; ++v) tallest = std::max(tallest, counts_.bins[std::size_t(c)][std::size_t(v)]);

  const double step = area.width() / 256.0;
  const auto heightOf = [&](std::uint32_t n) {
    // Only bins 0 and 255 can exceed the scale, and they are cut at full height: with tallest 500,
    // a count of 2000 gives min(1, 4) = 1.
    return area.height() * std::min(1.0, double(n) / double(tallest));
  };
  painter.setCompositionMode(QPainter::CompositionMode_Plus);
  for (int c = 0; c < counts_.channels; ++c) {
    const QColor colour = counts_.channels == 1 ? kGreyColour : kChannelColours[c];
    const auto& bins = counts_.bins[std::size_t(c)];
    QPainterPath path(QPointF(area.left(), area.bottom()));
    // Two points per value draw a flat top, so bin v spans from v * step to (v + 1) * step.
    for (int v = 0; v < 256; ++v) {
      const double top = area.bottom() - heightOf(bins[std::size_t(v)]);
      path.lineTo(area.left() + v * step, top);
      path.lineTo(area.left() + (v + 1) * step, top);
    }
    path.lineTo(area.right(), area.bottom());
    path.closeSubpath();
    QColor fill = colour;
    fill.setAlpha(kFillAlpha);
    QPen outline(colour, 1.0);
    outline.setCosmetic(true);
    painter.setPen(outline);
    painter.setBrush(fill);
    painter.drawPath(path);
  }
  // Normal blending again, so the markers are drawn opaque rather than added.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

  // A clipped bin taller than the scale gets a small triangle above its end of the axis.
  for (int c = 0; c < counts_.channels; ++c) {
    const QColor colour = counts_.channels == 1 ? kGreyColour : kChannelColours[c];
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const double size = 5;
    if (counts_.atZero(c) > tallest) {
      // Each channel's marker sits 5 pixels further in from the corner, so the red, green and blue
      // markers do not overlap.
      const double x = area.left() + c * size;
      painter.drawPolygon(QPolygonF{{x, area.top()}, {x + size, area.top()}, {x, area.top() + size}});
    }
    if (counts_.atFull(c) > tallest) {
      const double x = area.right() - c * size;
      painter.drawPolygon(QPolygonF{{x, area.top()}, {x - size, area.top()}, {x, area.top() + size}});
    }
  }
}

}  // namespace orvix::shell
