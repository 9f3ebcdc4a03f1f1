// Which USB devices the user has named as cameras. Phones and scanners speaking PTP share the
// camera's still-image interface class, so only vendor:product pairs listed explicitly (the
// KELM_USB_IDS variable, /etc/kelm/usb-ids, $XDG_CONFIG_HOME/kelm/usb-ids) are ever opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::usb {

struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  friend bool operator==(const UsbId&, const UsbId&) = default;
};

// Parses "vvvv:pppp" entries (hex, an optional 0x on each half) separated by commas, blanks or
// line breaks; '#' starts a comment that runs to the end of the line. Malformed entries are
// skipped with a trace line naming `origin`.
std::vector<UsbId> parse_usb_ids(std::string_view text, std::string_view origin);

// The union of the variable and both files, read now (so an edit takes effect at the next scan).
std::vector<UsbId> configured_usb_ids();

bool is_named(const std::vector<UsbId>& ids, std::uint16_t vendor, std::uint16_t product);

}  // namespace kelm::usb
