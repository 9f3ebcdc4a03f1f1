/*
 * Builds a labelled slider row and keeps two paths apart. A user move re-emits valueChanged as
 * moved, while Show sets the position under a signal blocker and writes the text itself. A move
 * does not touch the value text, so whoever handles moved must call SetValueText for the text to
 * follow.
 */
#include "orvix/panel/slider_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

namespace orvix::panel {

SliderRow::SliderRow(const QString& caption, int minimum, int maximum, QWidget* parent,
                     std::function<QString(int)> format)
    : QWidget(parent),
      caption_(new QLabel(caption, this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      value_(new QLabel(this)),
      format_(format ? std::move(format) : [](int v) { return QString::number(v); }) {
  slider_->setRange(minimum, maximum);
  caption_->setMinimumWidth(56);
  value_->setMinimumWidth(32);
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(caption_);
  layout->addWidget(slider_, 1);
  layout->addWidget(value_);
  connect(slider_, &QSlider::valueChanged, this, &SliderRow::moved);
}

QString SliderRow::valueText() const { return value_->text(); }
int SliderRow::value() const { return slider_->value(); }

void SliderRow::Show(int value) {
  const QSignalBlocker block(slider_);
  slider_->setValue(value);
  // The text shows the requested value, not the clamped position. For example, Show(300) on a
  // 0..255 slider puts the handle at 255 but shows "300".
  SetValueText(value);
}

void SliderRow::SetValueText(int value) { value_->setText(format_(value)); }

}  // namespace orvix::panel
