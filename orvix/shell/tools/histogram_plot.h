// The histogram drawing: one translucent area per channel (red, green, blue, or grey for 8-bit
// pictures) over the 256 values, scaled to the tallest bin between 1 and 254 so that a tall
// clipped bin does not flatten the rest; a clipped bin that is taller is drawn to the top with a
// marker. GUI thread only.
#pragma once

#include <QWidget>

#include "orvix/shell/tools/histogram_counts.h"

namespace orvix::shell {

class HistogramPlot : public QWidget {
  Q_OBJECT

 public:
  explicit HistogramPlot(QWidget* parent = nullptr);

  void SetCounts(const HistogramCounts& counts);
  const HistogramCounts& counts() const { return counts_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HistogramCounts counts_;
};

}  // namespace orvix::shell
