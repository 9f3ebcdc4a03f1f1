// A tab strip that shows one page widget per tab, laid out under the strip. It holds up to 16
// pages and does not own them.
#pragma once

#include <QWidget>

#include <vector>

class QTabBar;

namespace orvix::shell {

class PageTabCtrl : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxPages = 16;

  explicit PageTabCtrl(QWidget* parent = nullptr);

  // False (and nothing added) when 16 pages are present.
  bool AddPage(const QString& title, QWidget* page, int templateId);
  // Makes each page a child with its tab, shows page 0 and hides the others.
  void CreatePages();
  void Layout();

  int count() const { return static_cast<int>(pages_.size()); }
  int current() const { return current_; }
  QWidget* page(int index) const;
  QTabBar* tabBar() const { return tabs_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Page {
    QString title;
    QWidget* widget;
    int templateId;
  };
  void ShowPage(int index);

  QTabBar* tabs_;
  std::vector<Page> pages_;
  int current_ = 0;
};

}  // namespace orvix::shell
