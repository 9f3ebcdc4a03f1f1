/*
 * Keeps the page list apart from the QTabBar. AddPage only records title, widget and template id;
 * CreatePages later reparents every page and inserts its tab, so all pages must be added before
 * CreatePages. Layout puts the strip along the top and stacks every page in one area below tab 0,
 * visible only for current_. It runs from CreatePages and on each resize, and tab changes reach
 * ShowPage through currentChanged.
 */
#include "orvix/shell/page_tab_ctrl.h"

#include <QTabBar>

namespace orvix::shell {

PageTabCtrl::PageTabCtrl(QWidget* parent) : QWidget(parent), tabs_(new QTabBar(this)) {
  setObjectName(QStringLiteral("pageTabCtrl"));
  tabs_->setDrawBase(true);
  connect(tabs_, &QTabBar::currentChanged, this, &PageTabCtrl::ShowPage);
}

bool PageTabCtrl::AddPage(const QString& title, QWidget* page, int templateId) {
  if (count() >= kMaxPages) return false;
  // Only the low 16 bits of the template id are kept, e.g. 0x10084 is stored as 0x84.
  pages_.push_back({title, page, templateId & 0xFFFF});
  return true;
}

void PageTabCtrl::CreatePages() {
  // Blocked so inserting the first tab does not call ShowPage before current_ is set; Layout then
  // decides which page shows.
  const QSignalBlocker block(tabs_);
  for (int i = 0; i < count(); ++i) {
    Page& p = pages_[static_cast<std::size_t>(i)];
    p.widget->setParent(this);
    tabs_->insertTab(i, p.title);
  }
  current_ = 0;
  tabs_->setCurrentIndex(0);
  Layout();
}

QWidget* PageTabCtrl::page(int index) const {
  return index >= 0 && index < count() ? pages_[static_cast<std::size_t>(index)].widget
                                       : nullptr;
}

void PageTabCtrl::Layout() {
  tabs_->setGeometry(0, 0, width(), tabs_->sizeHint().height());
  if (pages_.empty()) return;
  // Pages start one pixel under tab item 0 and keep a 2 px margin to the right and bottom.
  const QRect item = tabs_->tabRect(0).translated(tabs_->pos());
  const int top = item.y() + item.height() + 1;
  const QRect area(item.x(), top, width() - item.x() - 2, height() - top - 2);
  for (int i = 0; i < count(); ++i) {
    QWidget* w = pages_[static_cast<std::size_t>(i)].widget;
    w->setGeometry(area);
    w->raise();
    // The page on show stays on show; a resize never flips to another page.
    w->setVisible(i == current_);
  }
}

void PageTabCtrl::ShowPage(int index) {
  // Ignores the current index and the -1 the bar sends when it has no tabs.
  if (index == current_ || index < 0 || index >= count()) return;
  if (QWidget* old = page(current_)) old->hide();
  current_ = index;
  page(current_)->show();
}

QSize PageTabCtrl::sizeHint() const {
  QSize pageSize;
  for (const Page& p : pages_) pageSize = pageSize.expandedTo(p.widget->sizeHint());
  const int strip = tabs_->sizeHint().height();
  // Adds the 1 px gap and 2 px margins that Layout uses, and is at least as wide as the strip;
  // e.g. 300 x 400 pages under a 24 px strip ask for 302 x 427.
  return {qMax(pageSize.width() + 2, tabs_->sizeHint().width()), strip + 1 + pageSize.height() + 2};
}

void PageTabCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

}  // namespace orvix::shell
