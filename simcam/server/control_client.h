// `kelm-simcam ctl [--dir DIR] COMMAND...`: sends one control line and prints the answer.
#pragma once

namespace kelm::sim {

// Exit status: 0 answered, 1 the answer is an error, 2 no simulator or bad usage.
int run_control_client(int argc, char** argv);

}  // namespace kelm::sim
