// The plot of the line-profile dialog: one curve per colour channel over the pixels of a row,
// value 0 on the bottom edge and 255 on the top edge, with a dotted value and column grid.
// The Set* calls may come from the library's capture thread: they store the values and post a
// repaint; painting runs on the GUI thread.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvix {

class ProfilePlot : public QWidget {
  Q_OBJECT

 public:
  enum Channel { Red = 0, Green = 1, Blue = 2 };
  static constexpr int kMaxPoints = 2048;

  explicit ProfilePlot(QWidget* parent = nullptr);

  // GUI thread. The label at the right end of the column axis (the image width).
  void SetColumnMaximum(int value);
  // Any thread. n values of a row; n outside 1..2048 (or no values) clears the curve.
  void SetRed(const std::uint8_t* values, int n) { SetCurve(Red, values, n); }
  void SetGreen(const std::uint8_t* values, int n) { SetCurve(Green, values, n); }
  void SetBlue(const std::uint8_t* values, int n) { SetCurve(Blue, values, n); }
  void SetCurve(Channel channel, const std::uint8_t* values, int n);

  // The plot's y coordinate of each stored value at the current size: bottom - trunc(bottom *
  // value / 255). Empty when the curve is not drawn.
  std::vector<int> points(Channel channel) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int column_maximum_ = 0;
  // Guards the values and counts, written on the capture thread and read while painting.
  mutable std::mutex mutex_;
  std::array<std::array<std::uint8_t, kMaxPoints>, 3> values_{};
  std::array<int, 3> counts_{};
};

}  // namespace orvix
