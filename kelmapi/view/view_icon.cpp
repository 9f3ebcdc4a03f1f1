#include "view_icon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace kelm {

namespace {

// A camera body with a lens, in a few flat colours (the icon has a 16-colour look).
QImage draw_icon(int size) {
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  const qreal s = size / 32.0;
  p.scale(s, s);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x20, 0x20, 0x80));
  p.drawRect(3, 9, 26, 18);
  p.drawRect(10, 5, 10, 5);
  p.setBrush(QColor(0xc0, 0xc0, 0xc0));
  p.drawEllipse(QPointF(16, 18), 7, 7);
  p.setBrush(QColor(0x00, 0x80, 0x80));
  p.drawEllipse(QPointF(16, 18), 4, 4);
  p.setBrush(QColor(0xff, 0x00, 0x00));
  p.drawRect(24, 11, 3, 2);
  return img;
}

}  // namespace

QIcon view_icon() {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(draw_icon(32)));
  icon.addPixmap(QPixmap::fromImage(draw_icon(16)));
  return icon;
}

}  // namespace kelm
