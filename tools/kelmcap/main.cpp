// kelmcap: the camera library from the command line.
#include <cstdio>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "interrupt.h"

int main(int argc, char** argv) {
  using namespace kelmcap;
  // Before the library starts a thread: they all inherit the blocked Ctrl-C and SIGTERM.
  hold_interrupts();

  CommandLine line;
  std::string error;
  if (!parse_command_line(argc, argv, &line, &error)) {
    std::fprintf(stderr, "kelmcap: error: %s\n(kelmcap --help lists the commands and options)\n",
                 error.c_str());
    return kExitUsage;
  }
  if (line.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  struct Entry {
    const char* name;
    int (*run)(const Settings&, const CommandOptions&);
  };
  static const Entry commands[] = {
      {"list", run_list},   {"show", run_show},   {"still", run_still},  {"record", run_record},
      {"rate", run_rate},   {"awb", run_awb},     {"ae", run_ae},        {"focus", run_focus},
      {"reg", run_register}, {"focus-move", run_focus_move}, {"led", run_led}, {"demo", run_demo},
  };
  for (const Entry& e : commands) {
    if (line.command != e.name) continue;
    const int status = e.run(line.settings, line.options);
    // A command too short to look for Ctrl-C still ends as interrupted when one came.
    return status == kExitOk && interrupt_signal() != 0 ? interrupted_exit_status() : status;
  }
  std::fprintf(stderr, "kelmcap: error: unknown command '%s'\n(kelmcap --help lists the commands and options)\n",
               line.command.c_str());
  return kExitUsage;
}
