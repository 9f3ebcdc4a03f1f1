/*
 * Frame callbacks fan out at once to the slot handlers while frame_mutex_ is held. The
 * white-balance and exposure callbacks re-emit their results as queued signals on the relay's
 * thread. Replacing a handler takes the same mutex, so it waits for any frame in progress.
 */
#include "orvix/session/callback_relay.h"

#include <cstddef>
#include <utility>

namespace orvix {

CallbackRelay::CallbackRelay(QObject* parent) : QObject(parent) {}

void CallbackRelay::setFrameHandler(FrameSlot slot, FrameHandler handler) {
  FrameHandler old;
  {
    std::lock_guard lock(frame_mutex_);
    // The old handler leaves the array under the lock, so onFrame can never call it once this line
    // is done.
    old = std::exchange(frame_handlers_[static_cast<std::size_t>(slot)], std::move(handler));
  }
  // Destroyed outside the lock: it may own things whose destructors post or wait.
}

bool CallbackRelay::hasFrameHandler() const {
  std::lock_guard lock(frame_mutex_);
  for (const FrameHandler& h : frame_handlers_)
    if (h) return true;
  return false;
}

void CallbackRelay::onFrame(std::uint8_t* picture, std::int32_t* point, void* relay) {
  auto* self = static_cast<CallbackRelay*>(relay);
  std::lock_guard lock(self->frame_mutex_);
  // A null picture is dropped; a null point gives (0, 0).
  if (!picture) return;
  const int x = point ? point[0] : 0;
  const int y = point ? point[1] : 0;
  for (const FrameHandler& h : self->frame_handlers_)
    if (h) h(picture, x, y);
}

void CallbackRelay::onWhiteBalance(std::uint32_t result, void* relay) {
  auto* self = static_cast<CallbackRelay*>(relay);
  const WhiteBalanceResult unpacked = unpackWhiteBalance(result);
  QMetaObject::invokeMethod(
      self, [self, unpacked] { emit self->whiteBalanceDone(unpacked); }, Qt::QueuedConnection);
}

void CallbackRelay::onExposure(std::int32_t result, void* relay) {
  auto* self = static_cast<CallbackRelay*>(relay);
  QMetaObject::invokeMethod(
      self, [self, result] { emit self->exposureDone(result); }, Qt::QueuedConnection);
}

}  // namespace orvix
