/*
 * Works out the file names of a series of still pictures. number_slot splits a pattern into
 * folder, text before the number and text after it. numbered_name and highest_existing_number both
 * use that split, so the names one writes are the names the other finds again. still_format and
 * valid_pattern check a pattern first. numbered_name hands a % pattern straight to snprintf as its
 * format, so valid_pattern has to pass before it.
 */
#include "still_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace kelmcap {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The pattern split around its number: folder, the name's text before and after the number.
struct NumberSlot {
  fs::path folder;
  std::string before;
  std::string after;
};

// "out/shot-%04d.jpg" gives folder "out", before "shot-" and after ".jpg", because the width
// digits up to the 'd' are dropped. "frame.bmp" gives "frame-" and ".bmp", and "frame" gives
// "frame-" and "".
NumberSlot number_slot(const std::string& pattern) {
  const fs::path p(pattern);
  const std::string name = p.filename().string();
  NumberSlot slot{p.parent_path(), "", ""};
  if (const std::size_t at = name.find('%'); at != std::string::npos) {
    slot.before = name.substr(0, at);
    slot.after = name.substr(name.find('d', at) + 1);
  } else {
    const std::size_t dot = name.rfind('.');
    slot.before = (dot == std::string::npos ? name : name.substr(0, dot)) + "-";
    slot.after = dot == std::string::npos ? "" : name.substr(dot);
  }
  return slot;
}

}  // namespace

std::string still_format(const std::string& name, const std::string& format_option, std::string* error) {
  const std::string file = fs::path(name).filename().string();
  const std::size_t dot = file.rfind('.');
  // A dot at position 0 marks a hidden file such as ".bmp", which counts as having no extension.
  if (dot == std::string::npos || dot == 0) return format_option.empty() ? "bmp" : format_option;
  const std::string ext = lower(file.substr(dot));
  // ".jpg" and ".jpeg" both map to jpeg. The comparison sees the extension in lower case, so
  // ".BMP" is accepted.
  const std::string from_name = ext == ".bmp" ? "bmp" : ext == ".jpg" || ext == ".jpeg" ? "jpeg" : "";
  if (from_name.empty()) {
    *error = "cannot write pictures named " + file.substr(dot) + ": name them .bmp, .jpg or .jpeg";
    return "";
  }
  if (format_option.empty()) return from_name;
  // Raw pictures are BMP files too.
  const std::string written = format_option == "raw" ? "bmp" : format_option;
  if (written != from_name) {
    *error = "--format " + format_option + " does not match the name " + file + " (" + from_name +
             "): change one of them";
    return "";
  }
  return format_option;
}

bool valid_pattern(const std::string& p) {
  const std::size_t at = p.find('%');
  if (at == std::string::npos) return true;
  // Exactly one integer conversion, so the name cannot read stray arguments.
  const std::size_t end = p.find_first_not_of("0123456789", at + 1);
  return end != std::string::npos && p[end] == 'd' && p.find('%', end) == std::string::npos;
}

std::string numbered_name(const std::string& pattern, int n) {
  if (pattern.find('%') != std::string::npos) {
    // The first call only measures the text. The buffer then gets one more byte for snprintf's
    // terminator, which the resize drops.
    const int len = std::snprintf(nullptr, 0, pattern.c_str(), n);
    if (len <= 0) return "";
    std::string out(std::size_t(len) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern.c_str(), n);
    out.resize(std::size_t(len));
    return out;
  }
  const NumberSlot slot = number_slot(pattern);
  char number[16];
  // Plain names get four zero-padded digits, so n=12 gives "frame-0012.bmp". Numbers past 9999
  // simply grow longer.
  std::snprintf(number, sizeof number, "%04d", n);
  return (slot.folder / (slot.before + number + slot.after)).string();
}

int highest_existing_number(const std::string& pattern) {
  const NumberSlot slot = number_slot(pattern);
  std::error_code ec;
  // An empty folder means the current directory. An error opening or stepping through it ends the
  // loop, keeping whatever was found so far.
  fs::directory_iterator it(slot.folder.empty() ? fs::path(".") : slot.folder, ec);
  int highest = 0;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test demands at least one character between `before` and `after`.
    if (name.size() <= slot.before.size() + slot.after.size() || name.rfind(slot.before, 0) != 0 ||
        name.compare(name.size() - slot.after.size(), slot.after.size(), slot.after) != 0)
      continue;
    const std::string digits =
        name.substr(slot.before.size(), name.size() - slot.before.size() - slot.after.size());
    // Also "%4d" padding with blanks.
    const std::size_t first = digits.find_first_not_of(' ');
    // Blanks left by "%4d" are skipped. At most nine digits are read, so std::stoi always fits an
    // int, which matches the 999999999 limit in run_still.
    if (first == std::string::npos || digits.size() - first > 9 ||
        digits.find_first_not_of("0123456789", first) != std::string::npos)
      continue;
    highest = std::max(highest, std::stoi(digits.substr(first)));
  }
  return highest;
}

}  // namespace kelmcap
