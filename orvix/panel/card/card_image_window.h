// "Auto Detect Image": the top-level window that shows the picture of the last detected card,
// stretched to its client area, and saves it as a BMP file. It has no close box: the card mode
// shows and hides it.
//
// Threads: SetImage may be called by the card worker; everything else on the GUI thread. The
// picture and its format are guarded by one mutex (a leaf lock: nothing is called under it).
#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orvix {

class CardImageWindow : public QWidget {
  Q_OBJECT

 public:
  // Three times a full 24-bit picture, so every format fits the one buffer.
  static constexpr std::size_t kPixelBufferBytes = 0x1B00000;
  static constexpr int kHeaderBytes = 40 + 256 * 4;  // information header and grey palette

  CardImageWindow();
  ~CardImageWindow() override;

  // GUI thread. depth 8 or 24. False when the buffers could not be had (nothing is shown then).
  bool SetFormat(int width, int height, int depth);
  // Any thread. Copies one picture (bottom-up rows, padded to 4 bytes) of the current format
  // from pixels, of which available bytes may be read, and asks for a repaint. 0 when there is
  // no buffer, no format or too little data; 1 when copied.
  int SetImage(const std::uint8_t* pixels, std::size_t available);
  // GUI thread. 1 when the whole file was written, 0 otherwise (no picture, file not created,
  // write failed).
  int SaveBmp(const QString& fileName);

  int pictureWidth() const;
  int pictureHeight() const;
  int depth() const;
  std::size_t imageSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  mutable std::mutex mutex_;
  int width_ = 640;
  int height_ = 480;
  int depth_ = 24;
  int stride_ = 0;
  std::size_t image_size_ = 0;
  std::unique_ptr<std::uint8_t[]> header_;  // the information header, then the palette
  std::unique_ptr<std::uint8_t[]> pixels_;
};

}  // namespace orvix
