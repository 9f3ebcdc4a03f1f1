// Carries the library's callbacks, which run on its capture thread, over to the GUI thread.
// The white-balance and exposure results only queue a signal emission onto this object (which
// lives on the GUI thread); the frame handler runs on the capture thread while the picture is
// valid, copies what it needs and posts. Several frame handlers can be attached, one per slot,
// so that an always-on tool (the histogram) shares the frames with the panel's scans.
#pragma once

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "orvix/session/capture_record.h"

namespace orvix {

// Runs on the capture thread, inside the library's view lock: copy from the picture (valid only
// during the call), store, post; never stop or pause the view. x, y: the last clicked point.
// The handler may change the picture in place: what it leaves there is what the view shows.
using FrameHandler = std::function<void(std::uint8_t* picture, int x, int y)>;

// Handlers run in slot order on each frame. The histogram goes first so that it counts the
// picture as converted, before the noise scan marks it.
enum class FrameSlot { Histogram = 0, Scan = 1 };
inline constexpr int kFrameSlots = 2;

class CallbackRelay : public QObject {
  Q_OBJECT

 public:
  explicit CallbackRelay(QObject* parent = nullptr);

  // GUI thread. On return no call of the slot's previous handler is running or will start.
  void setFrameHandler(FrameSlot slot, FrameHandler handler);
  // True while any slot holds a handler.
  bool hasFrameHandler() const;

  // Capture thread: entry points handed to the library, context = the relay.
  static void onFrame(std::uint8_t* picture, std::int32_t* point, void* relay);
  static void onWhiteBalance(std::uint32_t result, void* relay);
  static void onExposure(std::int32_t result, void* relay);

 signals:
  // Queued onto the GUI thread.
  void whiteBalanceDone(orvix::WhiteBalanceResult result);
  void exposureDone(int exposure);

 private:
  // Lock order: the library's view lock (held around every frame callback), then frame_mutex_.
  // The GUI thread never calls the library while holding frame_mutex_.
  mutable std::mutex frame_mutex_;
  std::array<FrameHandler, kFrameSlots> frame_handlers_;
};

}  // namespace orvix
