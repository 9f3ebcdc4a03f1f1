#include "orvix/session/callback_relay.h"

#include <utility>

namespace orvix {

CallbackRelay::CallbackRelay(QObject* parent) : QObject(parent) {}

void CallbackRelay::setFrameHandler(FrameHandler handler) {
  FrameHandler old;
  {
    std::lock_guard lock(frame_mutex_);
    old = std::exchange(frame_handler_, std::move(handler));
  }
  // Destroyed outside the lock: it may own things whose destructors post or wait.
}

void CallbackRelay::onFrame(std::uint8_t* picture, std::int32_t* point, void* relay) {
  auto* self = static_cast<CallbackRelay*>(relay);
  std::lock_guard lock(self->frame_mutex_);
  if (self->frame_handler_ && picture) self->frame_handler_(picture, point ? point[0] : 0, point ? point[1] : 0);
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
