// The command line: getopt_long over kelmcap's options, wherever they stand, with negative
// numbers taken as arguments of the command ("focus-move -10").
#pragma once

#include <string>

#include "commands.h"
#include "settings.h"

namespace kelmcap {

struct CommandLine {
  std::string command;  // empty with help
  bool help = false;
  Settings settings;
  CommandOptions options;
};

// False with *error set (a usage error) when an option, its value or the combination is bad.
bool parse_command_line(int argc, char** argv, CommandLine* out, std::string* error);

extern const char kUsage[];

}  // namespace kelmcap
