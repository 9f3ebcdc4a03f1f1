/*
 * Builds three sunken labels as the normal parts, fixed at 120 px and 80 px with the third
 * stretching, plus a permanent label for the picture size at the right end. SetText and Text index
 * the three parts and ignore any index outside 0..2.
 */
#include "orvix/shell/status_bar.h"

#include <QFontMetrics>
#include <QLabel>

namespace orvix::shell {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("statusBar"));
  setSizeGripEnabled(false);
  // The fixed widths put the part edges at 120 and 200 px; the third part gets stretch 1 and at
  // least the width of a rate such as "000.00 ".
  constexpr std::array<int, 2> kFixedWidths{120, 80};
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("statusPart%1").arg(i));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    if (i < kFixedWidths.size()) label->setFixedWidth(kFixedWidths[i]);
    else label->setMinimumWidth(QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("000.00 ")));
    addWidget(label, i < kFixedWidths.size() ? 0 : 1);
    parts_[i] = label;
  }
  size_ = new QLabel(this);
  size_->setObjectName(QStringLiteral("statusPictureSize"));
  size_->setFrameShape(QFrame::Panel);
  size_->setFrameShadow(QFrame::Sunken);
  // Room for the rate and the largest size from the start, so the window does not widen when a
  // camera opens.
  size_->setMinimumWidth(QFontMetrics(size_->font()).horizontalAdvance(QStringLiteral("2048 x 1536 ")));
  addPermanentWidget(size_);
}

void StatusBar::SetPictureSize(const QString& text) {
  size_->setText(text);
}

QString StatusBar::PictureSize() const { return size_->text(); }

void StatusBar::SetText(int part, const QString& text) {
  if (part < 0 || part >= static_cast<int>(parts_.size())) return;
  QLabel* label = parts_[static_cast<std::size_t>(part)];
  label->setText(text);
  label->setToolTip(text);  // long folders do not fit in 120 px
}

QString StatusBar::Text(int part) const {
  if (part < 0 || part >= static_cast<int>(parts_.size())) return {};
  return parts_[static_cast<std::size_t>(part)]->text();
}

}  // namespace orvix::shell
