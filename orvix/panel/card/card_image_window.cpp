/*
 * Holds the picture of one card in a fixed-size buffer, next to a prebuilt BMP information header
 * and grey palette. SetFormat rebuilds both. SetImage copies frames in from any thread and queues
 * a repaint. paintEvent draws the buffer flipped and stretched to the window, and SaveBmp writes
 * the header and pixels to a file. Every access to the picture state takes mutex_.
 */
#include "orvix/panel/card/card_image_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>
#include <new>

#include "orvix/resources/resources.h"

namespace orvix {

namespace {

// Writes BMP header fields byte by byte in little-endian order, whatever the host's byte order.
void put16(std::uint8_t* at, std::uint16_t v) { qToLittleEndian(v, at); }
void put32(std::uint8_t* at, std::uint32_t v) { qToLittleEndian(v, at); }

}  // namespace

CardImageWindow::CardImageWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowMinMaxButtonsHint) {
  setWindowTitle(QStringLiteral("Auto Detect Image"));
  setWindowIcon(QIcon(QString::fromLatin1(kPlayIcon)));
  // paintEvent paints the whole area itself, filling it black before the picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
}

CardImageWindow::~CardImageWindow() = default;

bool CardImageWindow::SetFormat(int width, int height, int depth) {
  std::lock_guard lock(mutex_);
  width_ = width;
  height_ = height;
  // Any depth other than 8 is treated as 24.
  depth_ = depth == 8 ? 8 : 24;
  header_.reset();
  pixels_.reset();
  // Rows are padded to a multiple of 4 bytes: 641 pixels at 24 bits give 1923 bytes, rounded up to
  // 1924.
  stride_ = (width_ * depth_ / 8 + 3) / 4 * 4;
  // A zero or negative dimension, or a picture too large for the buffer, leaves image_size_ at 0;
  // SetImage, SaveBmp and paintEvent then ignore the pixels.
  image_size_ = width_ > 0 && height_ > 0 ? std::size_t(height_) * std::size_t(stride_) : 0;
  if (image_size_ > kPixelBufferBytes) image_size_ = 0;  // no format this buffer can hold
  header_.reset(new (std::nothrow) std::uint8_t[kHeaderBytes]);
  if (!header_) return false;
  std::uint8_t* h = header_.get();
  std::memset(h, 0, kHeaderBytes);
  // Information header: size 40, width at 4, height at 8, one plane at 12, bit count at 14; the
  // memset leaves every other field 0.
  put32(h + 0, 40);
  put32(h + 4, std::uint32_t(width_));
  put32(h + 8, std::uint32_t(height_));  // positive: bottom-up
  put16(h + 12, 1);
  put16(h + 14, std::uint16_t(depth_));
  // Palette entry i starts at offset 40 + 4i, and all four of its bytes (blue, green, red,
  // reserved) are i.
  for (int i = 0; i < 256; ++i) std::memset(h + 40 + i * 4, i, 4);  // grey ramp
  pixels_.reset(new (std::nothrow) std::uint8_t[kPixelBufferBytes]);
  // The full buffer is allocated whatever the format, so the result is false only when an
  // allocation fails, and true even when image_size_ is 0.
  return pixels_ != nullptr;
}

int CardImageWindow::SetImage(const std::uint8_t* pixels, std::size_t available) {
  {
    std::lock_guard lock(mutex_);
    // Rather than copy part of a picture, it refuses when the caller holds fewer bytes than one
    // picture of the current format.
    if (!pixels_ || !pixels || image_size_ == 0 || available < image_size_) return 0;
    std::memcpy(pixels_.get(), pixels, image_size_);
  }
  // Runs after the lock is released, and is queued so the repaint happens on the window's thread
  // even when the worker calls this.
  QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
  return 1;
}

int CardImageWindow::SaveBmp(const QString& fileName) {
  std::lock_guard lock(mutex_);
  if (!header_ || !pixels_ || image_size_ == 0) return 0;
  // 8-bit pictures carry the grey palette; 24-bit ones only the information header.
  const int headerLength = depth_ == 8 ? kHeaderBytes : 40;
  // 'BM', the file size at 2 and the pixel offset at 10; a 640x480 24-bit picture gives 14 + 40 +
  // 921600 = 921654 bytes and offset 54.
  std::uint8_t fileHeader[14] = {'B', 'M'};
  put32(fileHeader + 2, std::uint32_t(14 + headerLength + image_size_));
  put32(fileHeader + 10, std::uint32_t(14 + headerLength));
  // QSaveFile writes to a temporary file and replaces fileName only when commit succeeds.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return 0;
  file.write(reinterpret_cast<const char*>(fileHeader), sizeof fileHeader);
  file.write(reinterpret_cast<const char*>(header_.get()), headerLength);
  file.write(reinterpret_cast<const char*>(pixels_.get()), qint64(image_size_));
  // A short write (full disk) fails the commit, and the old file, if any, stays.
  return file.commit() ? 1 : 0;
}

int CardImageWindow::pictureWidth() const {
  std::lock_guard lock(mutex_);
  return width_;
}

int CardImageWindow::pictureHeight() const {
  std::lock_guard lock(mutex_);
  return height_;
}

int CardImageWindow::depth() const {
  std::lock_guard lock(mutex_);
  return depth_;
}

std::size_t CardImageWindow::imageSize() const {
  std::lock_guard lock(mutex_);
  return image_size_;
}

void CardImageWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  std::lock_guard lock(mutex_);
  if (!header_ || !pixels_ || image_size_ == 0) return;
  // The QImage wraps the buffer without copying it, and it is used only while the lock is held.
  QImage picture(pixels_.get(), width_, height_, stride_,
                 depth_ == 8 ? QImage::Format_Indexed8 : QImage::Format_BGR888);
  if (depth_ == 8) {
    static const QList<QRgb> grey = [] {
      QList<QRgb> table(256);
      for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
      return table;
    }();
    picture.setColorTable(grey);
  }
  // Rows are stored bottom-up: flip while stretching, nearest neighbour, no scaled copy.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Moving to the bottom and scaling y negatively puts the first stored row, the picture's bottom,
  // at the window's bottom; a 640-wide picture in a 1280-wide window is scaled by 2 in x.
  painter.translate(0, height());
  painter.scale(double(width()) / width_, -double(height()) / height_);
  painter.drawImage(QPointF(0, 0), picture);
}

// Ignoring the close request keeps the window shown; Stop hides it.
void CardImageWindow::closeEvent(QCloseEvent* event) {
  // Only the card mode hides this window.
  event->ignore();
}

}  // namespace orvix
