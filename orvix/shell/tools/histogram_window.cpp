/*
 * Counts pictures on the capture thread and shows them on the GUI thread. OnFrame drops frames
 * while a layout change settles and passes the rest through the gate. It then counts with the
 * current layout and stores the result in latest_. ShowLatest, queued to the GUI thread, hands
 * latest_ to the plot and writes the clip labels. One mutex guards the layout and another the
 * counts, and posted_ keeps at most one repaint queued.
 */
#include "orvix/shell/tools/histogram_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "orvix/session/camera_session.h"
#include "orvix/shell/tools/histogram_plot.h"
#include "orvix/shell/trace.h"

namespace orvix::shell {

HistogramWindow::HistogramWindow(QWidget* parent, CameraSession* session,
                                 const PictureLayout& layout, UpdateGate::Clock clock)
    : QDialog(parent),
      session_(session),
      plot_(new HistogramPlot(this)),
      gate_(kUpdatePeriod, std::move(clock)),
      layout_(layout) {
  setObjectName(QStringLiteral("histogramWindow"));
  setWindowTitle(tr("Histogram"));
  auto* clips = new QGridLayout;
  for (int c = 0; c < 3; ++c) {
    clip_labels_[std::size_t(c)] = new QLabel(this);
    clip_labels_[std::size_t(c)]->setObjectName(QStringLiteral("clipLabel%1").arg(c));
    clip_labels_[std::size_t(c)]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    clips->addWidget(clip_labels_[std::size_t(c)], c, 0);
  }
  auto* box = new QVBoxLayout(this);
  box->addWidget(plot_, 1);
  box->addLayout(clips);
  // latest_ is still empty here, so this puts up the "No picture yet" text. shown_ is then reset
  // so it counts only repaints of real counts.
  ShowLatest();
  shown_ = 0;
  if (session_) {
    Trace(QStringLiteral("histogram on"));
    // Installed after every member is set up, so a frame handled straight away finds them ready.
    session_->setFrameHandler(FrameSlot::Histogram,
                              [this](const std::uint8_t* picture, int, int) { OnFrame(picture); });
  }
}

HistogramWindow::~HistogramWindow() {
  // Before any member goes: on return no frame is being counted.
  if (session_) {
    Trace(QStringLiteral("histogram off"));
    session_->setFrameHandler(FrameSlot::Histogram, {});
  }
}

void HistogramWindow::SetLayout(const PictureLayout& layout) {
  std::lock_guard lock(layout_mutex_);
  // An unchanged layout returns early, so repeated calls do not restart the settle count.
  if (layout == layout_) return;
  layout_ = layout;
  settle_ = kSettleFrames;
}

void HistogramWindow::OnFrame(const std::uint8_t* picture) {
  PictureLayout layout;
  {
    std::lock_guard lock(layout_mutex_);
    // Settling frames are dropped before the gate, so they do not use up its period.
    if (settle_ > 0) {
      --settle_;
      return;
    }
    layout = layout_;
  }
  if (!gate_.Admit()) return;
  const HistogramCounts counts = CountPicture(picture, layout);
  counted_.fetch_add(1);
  {
    std::lock_guard lock(counts_mutex_);
    latest_ = counts;
  }
  // One repaint in flight at most: a slow GUI thread sees the newest counts, not a queue.
  if (!posted_.exchange(true))
    QMetaObject::invokeMethod(this, &HistogramWindow::ShowLatest, Qt::QueuedConnection);
}

void HistogramWindow::ShowLatest() {
  HistogramCounts counts;
  {
    std::lock_guard lock(counts_mutex_);
    // posted_ is cleared under the same lock that reads latest_. Counts stored after this point
    // post a new repaint, and counts stored before it are the ones read here, so no result is left
    // unshown.
    posted_ = false;
    counts = latest_;
  }
  plot_->SetCounts(counts);
  ++shown_;
  static const char* const kNames[] = {QT_TR_NOOP("Red"), QT_TR_NOOP("Green"), QT_TR_NOOP("Blue")};
  const QLocale locale;
  for (int c = 0; c < 3; ++c) {
    QLabel* label = clip_labels_[std::size_t(c)];
    // With nothing counted only the first label stays visible, to carry the hint. Grey shows one
    // label and colour shows three.
    label->setVisible(c < std::max(counts.channels, 1));
    if (c >= counts.channels) {
      if (c == 0) label->setText(tr("No picture yet: press Play."));
      continue;
    }
    const QString name = counts.channels == 1 ? tr("Grey") : tr(kNames[c]);
    const auto percent = [&](std::uint32_t n) {
      // Share of all pixels with two decimals: 3072 of 640 x 480 = 307200 pixels gives 1.00, and
      // zero pixels give 0.
      return locale.toString(counts.pixels ? 100.0 * n / double(counts.pixels) : 0.0, 'f', 2);
    };
    label->setText(tr("%1: at 0: %2 (%3%), at 255: %4 (%5%)")
                       .arg(name, locale.toString(counts.atZero(c)), percent(counts.atZero(c)),
                            locale.toString(counts.atFull(c)), percent(counts.atFull(c))));
  }
}

QString HistogramWindow::clipText(int channel) const {
  return channel >= 0 && channel < 3 ? clip_labels_[std::size_t(channel)]->text() : QString();
}

}  // namespace orvix::shell
