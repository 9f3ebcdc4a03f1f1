/*
 * Builds the list of vendor:product pairs that may be opened. parse_usb_ids keeps each entry whose
 * two halves parse as hex of up to four digits, and add_file feeds a whole file through it.
 * configured_usb_ids concatenates the variable, the system file and the per-user file, in that
 * order, and is_named searches that list linearly, so repeated pairs do no harm.
 */
#include "usb_ids.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "trace.h"

namespace kelm::usb {
namespace {

// "0x" alone is not stripped: from_chars reads the "0", stops at 'x', and the end check rejects
// it.
bool parse_hex16(std::string_view s, std::uint16_t* out) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty() || s.size() > 4) return false;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  *out = static_cast<std::uint16_t>(v);
  return true;
}

void add_file(const std::string& path, std::vector<UsbId>* ids) {
  std::ifstream in(path);
  if (!in) return;  // an absent file names nothing
  std::ostringstream text;
  // The whole file becomes one text, so comments and separators behave as they do in the variable.
  text << in.rdbuf();
  auto more = parse_usb_ids(text.str(), path);
  ids->insert(ids->end(), more.begin(), more.end());
}

}  // namespace

std::vector<UsbId> parse_usb_ids(std::string_view text, std::string_view origin) {
  std::vector<UsbId> ids;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    // On a last line without '\n', pos becomes size + 1 and the outer loop ends.
    pos = eol + 1;
    // The comment is cut off before splitting, so a '#' inside an entry ends it there.
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

    std::size_t i = 0;
    while (i < line.size()) {
      auto is_sep = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r'; };
      while (i < line.size() && is_sep(line[i])) ++i;
      std::size_t start = i;
      while (i < line.size() && !is_sep(line[i])) ++i;
      // Only trailing separators leave an empty token; i is then at the line's end and the loop
      // exits.
      if (start == i) continue;
      std::string_view entry = line.substr(start, i - start);
      std::size_t colon = entry.find(':');
      UsbId id;
      // For example, "1a2b:3c4d" gives vendor 0x1a2b and product 0x3c4d, while "1a2b" or "1a2b:"
      // is rejected and the partly filled id is dropped.
      if (colon == std::string_view::npos || !parse_hex16(entry.substr(0, colon), &id.vendor) ||
          !parse_hex16(entry.substr(colon + 1), &id.product)) {
        KELM_TRACE("usb ids: %.*s: ignoring \"%.*s\" (want vvvv:pppp in hex)", int(origin.size()),
                   origin.data(), int(entry.size()), entry.data());
        continue;
      }
      ids.push_back(id);
    }
  }
  return ids;
}

std::vector<UsbId> configured_usb_ids() {
  std::vector<UsbId> ids;
  // The variable's entries come first; each file's are appended after them.
  if (const char* env = std::getenv("KELM_USB_IDS")) ids = parse_usb_ids(env, "KELM_USB_IDS");
  add_file("/etc/kelm/usb-ids", &ids);
  std::string user_dir;
  // XDG_CONFIG_HOME counts only when it is absolute. Otherwise HOME/.config is used, and with
  // neither set the user file is skipped.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    user_dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    user_dir = std::string(home) + "/.config";
  }
  if (!user_dir.empty()) add_file(user_dir + "/kelm/usb-ids", &ids);
  return ids;
}

bool is_named(const std::vector<UsbId>& ids, std::uint16_t vendor, std::uint16_t product) {
  return std::find(ids.begin(), ids.end(), UsbId{vendor, product}) != ids.end();
}

}  // namespace kelm::usb
