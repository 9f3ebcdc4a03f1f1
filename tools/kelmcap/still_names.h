// Names of still pictures: the format a name asks for, the numbered names of a series, and the
// first number that overwrites nothing.
#pragma once

#include <optional>
#include <string>

namespace kelmcap {

// The picture format for `name` and --format (bmp, jpeg, raw; empty when not given): from the
// extension (.bmp, .jpg, .jpeg, any case) when there is one, else --format, else bmp. Empty with
// *error set when the two disagree or the extension is not a picture format this tool writes.
std::string still_format(const std::string& name, const std::string& format_option, std::string* error);

// Whether the pattern is a plain name or holds exactly one %d (%04d, %2d, ...) and no other %.
bool valid_pattern(const std::string& pattern);

// Picture n of a series: "shot-%04d.jpg" takes the number; a plain name gets "-NNNN" before its
// extension.
std::string numbered_name(const std::string& pattern, int n);

// The highest number among existing files that numbered_name(pattern, ...) could have made (0
// when there are none).
int highest_existing_number(const std::string& pattern);

}  // namespace kelmcap
