// The small pane of the general settings dialog in which the user drags the capture window over
// the sensor. Each handled move of a drag reports the new offsets at once (also at an edge).
// The pane holds the mouse for the length of a drag, so a release outside it ends the drag.
#pragma once

#include <QPoint>
#include <QWidget>

#include <memory>

#include "orvix/shell/tools/capture_area_navigator.h"

namespace orvix {

class NavigatorPane : public QWidget {
  Q_OBJECT

 public:
  explicit NavigatorPane(QWidget* parent = nullptr);
  ~NavigatorPane() override;

  // Sensor pixels; call once the pane has its final size.
  void Attach(unsigned offsetH, unsigned offsetV, unsigned width, unsigned height);
  const CaptureAreaNavigator* navigator() const { return navigator_.get(); }

 signals:
  // Synchronous: the receiver clamps and applies before the next move is handled.
  void captureOffsetChanged(int offsetH, int offsetV);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<CaptureAreaNavigator> navigator_;
  bool button_down_ = false;
  bool grabbed_ = false;
  QPoint last_point_;
};

}  // namespace orvix
