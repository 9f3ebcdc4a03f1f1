#include "orvix/shell/tools/profile_plot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstring>

namespace orvix {

namespace {

const QColor kGridColour(180, 180, 180);
const QColor kCurveColours[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
constexpr double kPerLevel = 1.0 / 255.0;

int plotY(int bottom, std::uint8_t value) { return bottom - int(bottom * kPerLevel * value); }

QFont plotFont() {
  QFont font;
  // A Kai face where one is installed, else the desktop's own; ten pixels as on the device.
  font.setFamilies({QStringLiteral("楷体_GB2312"), QStringLiteral("KaiTi"), QStringLiteral("AR PL UKai CN"),
                    font.defaultFamily()});
  font.setPixelSize(10);
  return font;
}

}  // namespace

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFont(plotFont());
}

void ProfilePlot::SetColumnMaximum(int value) {
  column_maximum_ = value;
  update();
}

void ProfilePlot::SetCurve(Channel channel, const std::uint8_t* values, int n) {
  {
    std::lock_guard lock(mutex_);
    if (values && n >= 1 && n <= kMaxPoints) {
      std::memcpy(values_[channel].data(), values, std::size_t(n));
      counts_[channel] = n;
    } else {
      counts_[channel] = 0;
    }
  }
  // update() belongs to the GUI thread; the queued call is dropped if the plot is gone.
  QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

std::vector<int> ProfilePlot::points(Channel channel) const {
  const int bottom = height();
  std::lock_guard lock(mutex_);
  std::vector<int> out(std::size_t(counts_[channel]));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = plotY(bottom, values_[channel][i]);
  return out;
}

void ProfilePlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const int right = width();
  const int bottom = height();
  painter.fillRect(rect(), Qt::white);

  QPen grid(kGridColour, 1, Qt::DotLine);
  grid.setCosmetic(true);
  painter.setPen(grid);
  const QFontMetrics metrics(font());
  // Labels hang below their line with their top-left corner on it; those that would fall
  // past the bottom edge (the 0 and the column labels) sit just above it, so they stay visible.
  auto label = [&](int x, int y, int value) {
    const QString text = QString::number(value);
    const int top = std::min(y, bottom - metrics.height());
    painter.drawText(QRect(x, top, metrics.horizontalAdvance(text) + 2, metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, text);
  };
  const int rowStep = bottom / 5;
  for (int k = 0; k <= 4; ++k) {
    const int y = bottom - k * rowStep;
    label(0, y, 51 * k);
    painter.drawLine(QPointF(0, y + 0.5), QPointF(right, y + 0.5));
  }
  const int columnStep = right / 5;
  for (int k = 0; k <= 4; ++k) {
    const int x = k * columnStep;
    label(x, bottom, int(unsigned(k) * unsigned(column_maximum_) / 5u));
    painter.drawLine(QPointF(x + 0.5, bottom), QPointF(x + 0.5, 0));
  }

  for (int c = Red; c <= Blue; ++c) {
    const std::vector<int> ys = points(Channel(c));
    if (ys.empty()) continue;
    const double xStep = double(right) / double(ys.size());
    QPainterPath path(QPointF(0, ys[0]));
    for (std::size_t j = 1; j < ys.size(); ++j) path.lineTo(int(double(j) * xStep), ys[j]);
    QPen pen(kCurveColours[c], 1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawPath(path);
  }
}

}  // namespace orvix
