/*
 * Answers the panel's per-type questions from two fixed tables. A type index picks a row of
 * kTypes, and that row's listEntries counts how many of the five kSizes the resolution list shows.
 * A size index picks a QSize. Indexes out of range fall back instead of failing: an unknown type
 * gets no list entries and the full size range, and an unknown size index gets an invalid QSize.
 */
#include "orvix/panel/device_types.h"

#include <array>

namespace orvix::panel {
namespace {

constexpr std::array<QSize, kSizeCount> kSizes{QSize(800, 600), QSize(1024, 768),
                                               QSize(1280, 1024), QSize(1600, 1200),
                                               QSize(2048, 1536)};

constexpr std::array<DeviceTypeInfo, 7> kTypes{{
    {3, 2, false, false},  // RO130
    {4, 3, false, false},  // RU200
    {5, 4, false, false},  // RE300
    {5, 4, true, false},   // DO300-R
    {5, 4, true, false},   // VE300-Z
    {3, 2, true, false},   // ZE130-V
    {3, 4, false, true},   // VA130-D: three listed sizes, yet a stored index up to 4 applies
}};

}  // namespace

DeviceTypeInfo DeviceType(int type) {
  // Fallback row: listEntries 0 makes SizeTexts return an empty list, and sizeLimit kSizeCount - 1
  // = 4 lets every size index through.
  if (type < 0 || type >= static_cast<int>(kTypes.size())) return {0, kSizeCount - 1, false, false};
  return kTypes[static_cast<std::size_t>(type)];
}

QStringList SizeTexts(int count) {
  QStringList texts;
  // Also stops at kSizeCount, so a count of 7 still yields five texts, and a count of 0 or less
  // yields none.
  for (int i = 0; i < count && i < kSizeCount; ++i)
    texts << QStringLiteral("%1 x %2").arg(kSizes[static_cast<std::size_t>(i)].width())
                 .arg(kSizes[static_cast<std::size_t>(i)].height());
  return texts;
}

QSize SizeOf(int index) {
  return index >= 0 && index < kSizeCount ? kSizes[static_cast<std::size_t>(index)] : QSize();
}

// The caps are written out per type here, not read from kTypes' sizeLimit. Type 1 with index 4
// returns 3, while types 2, 3, 4 and 6 pass any index through, negative ones included.
int LimitSizeIndex(int type, int index) {
  if ((type == 0 || type == 5) && index > 2) return 2;
  if (type == 1 && index > 3) return 3;
  return index;
}

}  // namespace orvix::panel
