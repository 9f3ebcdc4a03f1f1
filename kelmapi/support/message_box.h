// The library's few user-visible messages: a dialog with an OK button when the process runs a
// Qt Widgets application, otherwise a line on stderr (servers, tests, command-line tools).
#pragma once

namespace kelm {

void show_message_box(const char* text, const char* caption);

}  // namespace kelm
