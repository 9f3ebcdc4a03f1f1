#include "orvix/shell/tools/line_profile_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <vector>

#include "orvix/session/camera_session.h"
#include "orvix/shell/tools/profile_plot.h"
#include "orvix/shell/trace.h"

namespace orvix {

namespace {
// The plot's size on the classic dialog (257 x 146 dialog units at the default dialog font).
constexpr QSize kPlotSize(386, 237);
}  // namespace

LineProfileDialog::LineProfileDialog(QWidget* parent, CameraSession* session, int imageWidth,
                                     int imageHeight, int bitsPerPixel)
    : QDialog(parent),
      session_(session),
      image_width_(imageWidth),
      image_height_(imageHeight),
      bits_per_pixel_(bitsPerPixel == 8 ? 8 : 24),
      plot_(new ProfilePlot(this)),
      red_box_(new QCheckBox(QStringLiteral("红"), this)),
      green_box_(new QCheckBox(QStringLiteral("绿"), this)),
      blue_box_(new QCheckBox(QStringLiteral("蓝"), this)),
      row_label_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("色彩校正"));
  plot_->setMinimumSize(kPlotSize);

  auto* hint = new QLabel(QStringLiteral("在预览窗口点击鼠标，鼠标坐标所在行的像素值曲线将被绘制"), this);
  hint->setWordWrap(true);
  auto* controls = new QHBoxLayout;
  for (QCheckBox* box : {red_box_, green_box_, blue_box_}) {
    box->setChecked(true);
    controls->addWidget(box);
    connect(box, &QCheckBox::clicked, this, &LineProfileDialog::ReadChannels);
  }
  controls->addStretch();
  controls->addWidget(new QLabel(QStringLiteral("行号："), this));
  row_label_->setMinimumWidth(40);
  controls->addWidget(row_label_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plot_, 1);
  layout->addLayout(controls);
  layout->addWidget(hint);

  if (session_) {
    plot_->SetColumnMaximum(image_width_);
    Trace(QStringLiteral("Start Calibration"));
    session_->setFrameHandler(
        FrameSlot::Scan,
        [this](const std::uint8_t* picture, int x, int y) { OnFrame(picture, x, y); });
  }
}

LineProfileDialog::~LineProfileDialog() {
  // Before any member goes: on return no frame is being handled.
  if (session_) {
    Trace(QStringLiteral("Stop Calibration"));
    session_->setFrameHandler(FrameSlot::Scan, {});
  }
  session_ = nullptr;
}

QString LineProfileDialog::rowText() const { return row_label_->text(); }

void LineProfileDialog::ReadChannels() {
  red_ = red_box_->isChecked();
  green_ = green_box_->isChecked();
  blue_ = blue_box_->isChecked();
}

void LineProfileDialog::OnFrame(const std::uint8_t* picture, int, int y) {
  if (!picture || y < 0 || y >= image_height_) return;
  const int stride = (image_width_ * bits_per_pixel_ / 8 + 3) / 4 * 4;
  // Bottom-up rows: the clicked row, counted from the top, lies height - y - 1 rows in.
  const std::uint8_t* row = picture + std::ptrdiff_t(image_height_ - y - 1) * stride;
  if (bits_per_pixel_ == 8) {
    // The grey row goes to the red curve whole, padding included.
    if (red_)
      plot_->SetRed(row, stride);
    else
      plot_->SetRed(nullptr, 0);
  } else {
    std::vector<std::uint8_t> channel(static_cast<std::size_t>(image_width_));
    const std::atomic<bool>* on[3] = {&red_, &green_, &blue_};
    for (int c = ProfilePlot::Red; c <= ProfilePlot::Blue; ++c) {
      if (!*on[c]) {
        plot_->SetCurve(ProfilePlot::Channel(c), nullptr, 0);
        continue;
      }
      const int byte = 2 - c;  // blue, green, red in memory
      for (int i = 0; i < image_width_; ++i) channel[std::size_t(i)] = row[i * 3 + byte];
      plot_->SetCurve(ProfilePlot::Channel(c), channel.data(), image_width_);
    }
  }
  // The row number is shown from the GUI thread, only when it changes.
  if (shown_row_.exchange(y) != y)
    QMetaObject::invokeMethod(
        row_label_, [label = row_label_, y] { label->setText(QString::number(y)); }, Qt::QueuedConnection);
}

}  // namespace orvix
