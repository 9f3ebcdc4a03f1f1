/*
 * Parses command-line numbers strictly: each text is checked character by character before strtol
 * or strtod converts it, so blanks, '+', exponents and trailing text are refused. Each failure
 * writes an error text naming what and the range.
 */
#include "numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kelmcap {

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Keeps empty parts, so "1,,2" gives three parts and an empty text gives one empty part;
// parse_whole then rejects each empty one.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

}  // namespace

std::optional<long> parse_whole(const std::string& what, const std::string& text, long lo, long hi,
                                std::string* error) {
  const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
  // strtol would skip leading blanks and take "+"; a number here is digits with an optional '-'.
  const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  // Rejects empty text, a lone '-' (size equals the sign count) and any non-digit after the sign;
  // "-0" and "007" pass as 0 and 7.
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) {
    *error = what + " must be a whole number in " + range + ", not " + quoted(text);
    return std::nullopt;
  }
  // strtol reports overflow only through errno, so it is cleared first; an overflowing text comes
  // back as LONG_MAX or LONG_MIN with ERANGE.
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < lo || v > hi) {
    *error = what + " must be in " + range + ", not " + text;
    return std::nullopt;
  }
  return v;
}

std::optional<double> parse_real(const std::string& what, const std::string& text, double lo,
                                 double hi, std::string* error) {
  char range[96];
  std::snprintf(range, sizeof range, "above %g and at most %g", lo, hi);
  // Plain decimals only: no hex floats, exponents, "inf" or "nan".
  const bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos &&
                     text.find_first_of("0123456789") != std::string::npos &&
                     text.find('.') == text.rfind('.');
  // The check needs at least one digit and at most one dot, so ".5" and "5." pass while "." and
  // "1.2.3" fail; no '-' passes, so every value is non-negative.
  if (!plain) {
    *error = what + " must be a number " + range + ", not " + quoted(text);
    return std::nullopt;
  }
  const double v = std::strtod(text.c_str(), nullptr);
  // lo is excluded and hi included: with 0 and 10, "0" fails and "10" passes.
  if (!(v > lo && v <= hi)) {
    *error = what + " must be " + range + ", not " + text;
    return std::nullopt;
  }
  return v;
}

bool parse_whole_list(const std::string& what, const std::string& text, int n, long lo, long hi,
                      int* out, std::string* error) {
  const std::vector<std::string> parts = split(text, ',');
  if (int(parts.size()) != n) {
    *error = what + " takes " + std::to_string(n) + " numbers separated by commas, each in " +
             std::to_string(lo) + ".." + std::to_string(hi) + ", not " + quoted(text);
    return false;
  }
  for (int i = 0; i < n; ++i) {
    const auto v = parse_whole(what, parts[i], lo, hi, error);
    if (!v) return false;
    out[i] = int(*v);
  }
  return true;
}

}  // namespace kelmcap
