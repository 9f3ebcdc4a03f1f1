// "色彩校正": plots the pixel values of the row last clicked in the live view, one curve per
// chosen channel, from every new frame. Modeless; while it exists it holds the camera's frame
// callback. Created and destroyed on the GUI thread by the control panel.
#pragma once

#include <QDialog>

#include <atomic>
#include <cstdint>

class QCheckBox;
class QLabel;

namespace orvix {

class CameraSession;
class ProfilePlot;

class LineProfileDialog : public QDialog {
  Q_OBJECT

 public:
  // session may be null (no camera): the dialog then shows empty curves. bitsPerPixel: 8 or 24,
  // the layout of the frames the view delivers. The size is fixed for the dialog's life.
  LineProfileDialog(QWidget* parent, CameraSession* session, int imageWidth, int imageHeight,
                    int bitsPerPixel);
  ~LineProfileDialog() override;

  ProfilePlot* plot() const { return plot_; }
  QString rowText() const;

  // Capture thread (or a test): takes the clicked row out of a frame and hands it to the plot.
  // A row outside the frame is ignored.
  void OnFrame(const std::uint8_t* picture, int x, int y);

 private:
  void ReadChannels();

  CameraSession* session_;
  const int image_width_;
  const int image_height_;
  const int bits_per_pixel_;
  // Read by the capture thread on each frame.
  std::atomic<bool> red_{true};
  std::atomic<bool> green_{true};
  std::atomic<bool> blue_{true};
  std::atomic<int> shown_row_{-1};

  ProfilePlot* plot_;
  QCheckBox* red_box_;
  QCheckBox* green_box_;
  QCheckBox* blue_box_;
  QLabel* row_label_;
};

}  // namespace orvix
