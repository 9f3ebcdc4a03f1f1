#include "orvix/shell/status_bar.h"

#include <QLabel>

namespace orvix::shell {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("statusBar"));
  setSizeGripEnabled(false);
  constexpr std::array<int, 2> kFixedWidths{120, 80};
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("statusPart%1").arg(i));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    if (i < kFixedWidths.size()) label->setFixedWidth(kFixedWidths[i]);
    addWidget(label, i < kFixedWidths.size() ? 0 : 1);
    parts_[i] = label;
  }
  size_ = new QLabel(this);
  size_->setObjectName(QStringLiteral("statusPictureSize"));
  size_->setFrameShape(QFrame::Panel);
  size_->setFrameShadow(QFrame::Sunken);
  size_->hide();
  addPermanentWidget(size_);
}

void StatusBar::SetPictureSize(const QString& text) {
  size_->setText(text);
  size_->setVisible(!text.isEmpty());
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
