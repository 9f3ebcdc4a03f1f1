// The viewer's icons, compiled into orvix_core: call once before the first window opens.
#pragma once

namespace orvix {

void InitResources();

inline constexpr char kAppIcon[] = ":/orvix/icons/orvix.png";
inline constexpr char kPlayIcon[] = ":/orvix/PLAY";
inline constexpr char kStopIcon[] = ":/orvix/STOP";

}  // namespace orvix
