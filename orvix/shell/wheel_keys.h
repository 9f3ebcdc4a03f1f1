// Key-state flags that travel with a wheel step from the frame window to the panel. The
// values are the classic mouse-message flags, so "left button only" is exactly 1.
#pragma once

#include <Qt>

namespace orvix::shell {

inline constexpr unsigned kWheelLeftButton = 0x0001;
inline constexpr unsigned kWheelRightButton = 0x0002;
inline constexpr unsigned kWheelShift = 0x0004;
inline constexpr unsigned kWheelControl = 0x0008;
inline constexpr unsigned kWheelMiddleButton = 0x0010;

inline unsigned WheelKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  unsigned flags = 0;
  if (buttons & Qt::LeftButton) flags |= kWheelLeftButton;
  if (buttons & Qt::RightButton) flags |= kWheelRightButton;
  if (buttons & Qt::MiddleButton) flags |= kWheelMiddleButton;
  if (modifiers & Qt::ShiftModifier) flags |= kWheelShift;
  if (modifiers & Qt::ControlModifier) flags |= kWheelControl;
  return flags;
}

}  // namespace orvix::shell
