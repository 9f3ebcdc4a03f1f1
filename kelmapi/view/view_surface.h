// The on-screen part of a view: a Qt window that stretches every picture over its whole client
// area with nearest-neighbour scaling, shows the paused copy, reports left clicks and is placed
// by client size. It exists only when the process runs a QGuiApplication and the view is started
// on that application's thread; otherwise the view is headless.
//
// Threads: everything on the GUI thread except present(), which the display thread calls. The
// picture travels as a deep copy through a three-image hand-over (written, pending, shown), so
// the display thread never waits for painting and nothing is allocated while the size stays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "camera_view.h"
#include "frame_converter.h"
#include "kelmapi.h"

namespace kelm {

class PausedCopy;

class ViewSurface {
 public:
  // (x, y) of a left click in client coordinates and the client size at that moment.
  using ClickHandler = std::function<void(int x, int y, int client_w, int client_h)>;

  // True when a window can be made here: a QGuiApplication exists and this is its thread.
  static bool available();
  // The window, placed at params.x/y with an outer size of params.width x height. Null when
  // not available().
  static std::unique_ptr<ViewSurface> create(const ViewWindowParams& params, ClickHandler on_click);

  ~ViewSurface();
  ViewSurface(const ViewSurface&) = delete;
  ViewSurface& operator=(const ViewSurface&) = delete;

  // Display thread: copies the picture and asks the GUI thread to paint it.
  void present(const Picture& picture);
  // Shows the paused copy (a later live picture covers it).
  void show_paused(const PausedCopy& copy);

  // Placement by client size: 10 while minimised or maximised.
  KelmStatus set_placement(const ViewRect& rect);
  // Outer left/top and client size; minimised or maximised: (0, 0, picture size) and 10.
  KelmStatus get_placement(ViewRect* rect, std::int32_t picture_w, std::int32_t picture_h) const;

 private:
  class Window;
  explicit ViewSurface(std::unique_ptr<Window> window);
  std::unique_ptr<Window> window_;
};

}  // namespace kelm
