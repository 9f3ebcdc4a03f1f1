// The geometry of the capture window over the 2048 x 1536 sensor, in the pixels of a small pane,
// and its drawing: a white field for the sensor, a grey rectangle with a red outline for the
// capture window. GUI thread.
#pragma once

#include <QPoint>
#include <QRect>

class QPainter;
class QWidget;

namespace orvix {

class CaptureAreaNavigator {
 public:
  static constexpr int kSensorWidth = 2048;
  static constexpr int kSensorHeight = 1536;

  // Offsets and sizes in sensor pixels; the pane's current client size sets the scale.
  CaptureAreaNavigator(QWidget* window, unsigned offsetH, unsigned offsetV, unsigned width,
                       unsigned height);
  virtual ~CaptureAreaNavigator();
  CaptureAreaNavigator(const CaptureAreaNavigator&) = delete;
  CaptureAreaNavigator& operator=(const CaptureAreaNavigator&) = delete;

  // Strictly inside: a press on the outline itself starts no drag.
  bool Contains(int x, int y) const;
  // Moves the rectangle, then corrects the first bound found violated (left, top, right,
  // bottom, in that order). Returns true when a bound was corrected (an edge was reached); the
  // pane is repainted only when none was.
  bool Move(int dx, int dy);
  // The rectangle's position in sensor pixels, truncated.
  QPoint SensorOffsets() const;
  void Draw(QPainter& painter) const;

  QRect rect() const { return {left_, top_, width_, height_}; }
  float scaleX() const { return scale_x_; }
  float scaleY() const { return scale_y_; }

 private:
  QWidget* window_;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  int pane_width_ = 0;
  int pane_height_ = 0;
  float scale_x_ = 1;
  float scale_y_ = 1;
};

}  // namespace orvix
