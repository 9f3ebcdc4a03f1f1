#include "view_surface.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "paused_copy.h"
#include "trace.h"
#include "view_geometry.h"
#include "view_icon.h"

namespace kelm {

namespace {

// The window style bits a caller passes (the system's own values).
constexpr std::uint32_t kStyleVisible = 0x10000000;
constexpr std::uint32_t kStyleMinimize = 0x20000000;
constexpr std::uint32_t kStyleMaximize = 0x01000000;
constexpr std::uint32_t kStyleMinimizeBox = 0x00020000;
constexpr std::uint32_t kStyleMaximizeBox = 0x00010000;

QImage::Format format_for(int bit_count) {
  return bit_count == 8 ? QImage::Format_Grayscale8 : QImage::Format_BGR888;
}

// Bottom-up DIB rows into a top-down image of the same size and depth.
void copy_flipped(const std::uint8_t* pixels, std::size_t stride, int height, QImage& into) {
  const std::size_t row_bytes =
      std::min<std::size_t>(stride, static_cast<std::size_t>(into.bytesPerLine()));
  for (int y = 0; y < height; ++y)
    std::memcpy(into.scanLine(y), pixels + stride * static_cast<std::size_t>(height - 1 - y),
                row_bytes);
}

bool minimised_or_maximised(const QWindow& w) {
  return (w.windowStates() & (Qt::WindowMinimized | Qt::WindowMaximized)) != 0;
}

}  // namespace

class ViewSurface::Window : public QRasterWindow {
 public:
  explicit Window(ClickHandler on_click) : on_click_(std::move(on_click)) {}

  void present(const Picture& picture) {
    const QImage::Format fmt = format_for(picture.bit_count);
    if (written_.width() != picture.width || written_.height() != picture.height ||
        written_.format() != fmt)
      written_ = QImage(picture.width, picture.height, fmt);  // only when the format changes
    if (written_.isNull()) return;
    copy_flipped(picture.pixels, picture.stride, picture.height, written_);
    bool post = false;
    {
      std::lock_guard guard(handover_mutex_);
      written_.swap(pending_);
      has_pending_ = true;
      post = !post_queued_;
      post_queued_ = true;
    }
    // Dropped by Qt if the window is gone first; the display thread is joined before that.
    if (post) QMetaObject::invokeMethod(this, [this] { take_pending(); }, Qt::QueuedConnection);
  }

  void show_paused(const PausedCopy& copy) {
    {
      std::lock_guard guard(handover_mutex_);
      has_pending_ = false;  // an older live picture must not cover the paused copy
    }
    if (copy.empty()) return;
    const BitmapInfoHeader& h = copy.info()->header;
    QImage img(h.biWidth, h.biHeight, format_for(h.biBitCount));
    if (img.isNull()) return;
    copy_flipped(copy.pixels(), dib_stride(std::size_t(h.biWidth), h.biBitCount), h.biHeight, img);
    shown_ = std::move(img);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (shown_.isNull()) {
      p.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
      return;
    }
    // Smooth transform off: plain nearest-neighbour stretching over the whole client area.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(QPoint(0, 0), size()), shown_);
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && on_click_) {
      const QPoint at = e->position().toPoint();
      on_click_(at.x(), at.y(), width(), height());
    }
    QRasterWindow::mousePressEvent(e);
  }

  bool event(QEvent* e) override {
    // Only KelmStopView closes the view.
    if (e->type() == QEvent::Close) {
      e->ignore();
      return true;
    }
    return QRasterWindow::event(e);
  }

 private:
  void take_pending() {
    {
      std::lock_guard guard(handover_mutex_);
      post_queued_ = false;
      if (!has_pending_) return;
      pending_.swap(shown_);
      has_pending_ = false;
    }
    update();
  }

  ClickHandler on_click_;
  QImage written_;  // display thread only
  std::mutex handover_mutex_;  // a leaf lock
  QImage pending_;             // guarded by handover_mutex_
  bool has_pending_ = false;   // guarded
  bool post_queued_ = false;   // guarded
  QImage shown_;               // GUI thread only (swapped with pending_ under the lock)
};

bool ViewSurface::available() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

std::unique_ptr<ViewSurface> ViewSurface::create(const ViewWindowParams& params,
                                                 ClickHandler on_click) {
  if (!available()) return nullptr;
  auto window = std::make_unique<Window>(std::move(on_click));
  const auto style = static_cast<std::uint32_t>(params.style);
  // No close button: the caption offers title, system menu and the size boxes asked for.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint;
  if (style & kStyleMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (style & kStyleMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  window->setFlags(flags);
  window->setTitle(QString::fromLocal8Bit(params.name ? params.name : ""));
  window->setIcon(view_icon());
  if (params.parent) KELM_TRACE("view window: a parent window is not supported, made top-level");
  window->create();
  // The caller gives the outer rectangle; the client area is what the frame leaves of it.
  const QMargins m = window->frameMargins();
  const int cw = std::max(1, params.width - m.left() - m.right());
  const int ch = std::max(1, params.height - m.top() - m.bottom());
  window->setGeometry(params.x + m.left(), params.y + m.top(), cw, ch);
  if (style & kStyleVisible) {
    if (style & kStyleMinimize)
      window->showMinimized();
    else if (style & kStyleMaximize)
      window->showMaximized();
    else
      window->show();
  }
  return std::unique_ptr<ViewSurface>(new ViewSurface(std::move(window)));
}

ViewSurface::ViewSurface(std::unique_ptr<Window> window) : window_(std::move(window)) {}

ViewSurface::~ViewSurface() = default;

void ViewSurface::present(const Picture& picture) { window_->present(picture); }

void ViewSurface::show_paused(const PausedCopy& copy) { window_->show_paused(copy); }

KelmStatus ViewSurface::set_placement(const ViewRect& rect) {
  if (minimised_or_maximised(*window_)) return KELM_ERR_STATE;
  const QRect outer_now = window_->frameGeometry();
  const QRect client_now = window_->geometry();
  const OuterRect outer = outer_rect_for_client(rect, outer_now.width() - client_now.width(),
                                                outer_now.height() - client_now.height());
  const QMargins m = window_->frameMargins();
  // Same outer rectangle, expressed as the client rectangle Qt places.
  window_->setGeometry(outer.left + m.left(), outer.top + m.top(),
                       outer.right - outer.left - m.left() - m.right(),
                       outer.bottom - outer.top - m.top() - m.bottom());
  window_->requestUpdate();
  return KELM_OK;
}

KelmStatus ViewSurface::get_placement(ViewRect* rect, std::int32_t picture_w,
                                      std::int32_t picture_h) const {
  if (minimised_or_maximised(*window_)) {
    *rect = ViewRect{0, 0, picture_w, picture_h};
    return KELM_ERR_STATE;
  }
  const QRect outer = window_->frameGeometry();
  *rect = ViewRect{outer.x(), outer.y(), window_->width(), window_->height()};
  return KELM_OK;
}

}  // namespace kelm
