// One line of text for each status the library returns, naming the cause for a user.
#pragma once

#include "kelmapi.h"

namespace kelmcap {

const char* status_text(int status);

}  // namespace kelmcap
