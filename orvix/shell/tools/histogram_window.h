// A live histogram of the pictures the view shows, with the pixels at 0 and at 255 counted per
// channel. While it exists it holds the session's histogram frame slot, beside whatever scan
// the panel runs. Modeless tool window of the frame window; created and destroyed on the GUI
// thread.
//
// Threads: OnFrame runs on the capture thread. It counts at most one picture per 100 ms
// (counting a whole 2048 x 1536 picture takes about 4 ms there), stores the counts and posts
// one repaint; the GUI thread draws. The layout comes from the GUI thread (SetLayout).
#pragma once

#include <QDialog>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "orvix/shell/tools/histogram_counts.h"

class QLabel;

namespace orvix {
class CameraSession;
}

namespace orvix::shell {

class HistogramPlot;

class HistogramWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kUpdatePeriod{100};  // at most 10 updates a second
  // Pictures fetched before a size or depth change may still come through the view's ring of
  // raw buffers: that many frames are skipped after SetLayout changes the layout.
  static constexpr int kSettleFrames = 4;

  // session may be null (no camera): the window then waits without frames.
  HistogramWindow(QWidget* parent, CameraSession* session, const PictureLayout& layout,
                  UpdateGate::Clock clock = {});
  ~HistogramWindow() override;

  // GUI thread: the size and depth of the pictures from now on.
  void SetLayout(const PictureLayout& layout);

  // Capture thread (or a test).
  void OnFrame(const std::uint8_t* picture);

  HistogramPlot* plot() const { return plot_; }
  // Pictures counted so far, and repaints the GUI thread made of them (posts coalesce).
  int countedPictures() const { return counted_.load(); }
  int shownUpdates() const { return shown_; }
  QString clipText(int channel) const;

 private:
  void ShowLatest();

  CameraSession* session_;
  HistogramPlot* plot_;
  std::array<QLabel*, 3> clip_labels_{};

  // Capture-thread side: the gate, and the layout with its settle count under a small lock.
  UpdateGate gate_;
  std::mutex layout_mutex_;
  PictureLayout layout_;
  int settle_ = 0;

  // Hand-over: the latest counts and whether a repaint is already posted.
  std::mutex counts_mutex_;
  HistogramCounts latest_;
  std::atomic<bool> posted_{false};
  std::atomic<int> counted_{0};
  int shown_ = 0;
};

}  // namespace orvix::shell
