// A caption, a horizontal slider and the text of its value, as one row of the panel.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace orvix::panel {

class SliderRow : public QWidget {
  Q_OBJECT
 public:
  // `format` turns a position into the value text ("%d" by default).
  SliderRow(const QString& caption, int minimum, int maximum, QWidget* parent = nullptr,
            std::function<QString(int)> format = {});

  QSlider* slider() const { return slider_; }
  QLabel* caption() const { return caption_; }
  QString valueText() const;
  int value() const;

  // Moves the slider without announcing a user move, and shows the value's text (a value
  // outside the range is shown by the slider at its nearest end).
  void Show(int value);
  void SetValueText(int value);

 signals:
  // The user moved the slider.
  void moved(int position);

 private:
  QLabel* caption_;
  QSlider* slider_;
  QLabel* value_;
  std::function<QString(int)> format_;
};

}  // namespace orvix::panel
