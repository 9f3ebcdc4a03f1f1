// Numbers as a user types them on the command line: base 10 only ("010" is ten), an optional
// sign, nothing after the digits. Each parser returns an error text naming the allowed range.
#pragma once

#include <optional>
#include <string>

namespace kelmcap {

// A whole number in lo..hi; on failure *error says what was wrong and the range.
std::optional<long> parse_whole(const std::string& what, const std::string& text, long lo, long hi,
                                std::string* error);
// A decimal number with lo < value <= hi (lo itself excluded: durations and gammas are positive).
std::optional<double> parse_real(const std::string& what, const std::string& text, double lo,
                                 double hi, std::string* error);
// n whole numbers separated by commas, each in lo..hi ("R,G,B", "X,Y").
bool parse_whole_list(const std::string& what, const std::string& text, int n, long lo, long hi,
                      int* out, std::string* error);

}  // namespace kelmcap
