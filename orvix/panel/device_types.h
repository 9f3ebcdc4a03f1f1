// What the panel does per device type (the index chosen at start-up): the resolution list, the
// highest size index in force, the special-settings button and monochrome locking.
#pragma once

#include <QSize>
#include <QStringList>

namespace orvix::panel {

inline constexpr int kSizeCount = 5;
// The sensor: every window lies inside it.
inline constexpr int kSensorWidth = 2048;
inline constexpr int kSensorHeight = 1536;
inline constexpr int kMonochromeType = 6;

struct DeviceTypeInfo {
  int listEntries;     // entries of the resolution list (first ones of the size table)
  int sizeLimit;       // highest size index the type applies
  bool specialSettings;
  bool monochrome;
};

// Types outside 0..6 get an empty list and no limit of their own.
DeviceTypeInfo DeviceType(int type);

// "800 x 600" ... "2048 x 1536", the first `count` of them.
QStringList SizeTexts(int count);
// The size of index 0..4; an invalid size otherwise.
QSize SizeOf(int index);
// The index a type applies for a stored one: types 0 and 5 stop at 2, type 1 at 3.
int LimitSizeIndex(int type, int index);

}  // namespace orvix::panel
