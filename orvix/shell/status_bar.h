// The frame window's status bar: three parts whose right edges are 120 px, 200 px and the
// window's right end, and the picture size at the right end, beside the frame rate.
#pragma once

#include <QStatusBar>

#include <array>

class QLabel;

namespace orvix::shell {

class StatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent = nullptr);

  void SetText(int part, const QString& text);  // part 0..2; others are ignored
  QString Text(int part) const;
  // The picture size ("1280 x 1024"); empty while no camera is open.
  void SetPictureSize(const QString& text);
  QString PictureSize() const;

 private:
  std::array<QLabel*, 3> parts_{};
  QLabel* size_ = nullptr;
};

}  // namespace orvix::shell
