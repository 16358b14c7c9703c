#pragma once
// `pelk-chat --send-action '<ChatAction JSON>'`: hands one action to the running chat of the
// data directory, or, when none runs, opens the document itself (taking the same lock),
// applies the action the same way, saves and exits. Prints "ok" or the error.

#include <string>
#include <vector>

namespace app {

// True when the command line (after the program name) asks for --send-action.
bool is_send_action_command(const std::vector<std::string>& args);
// Returns the exit status: 0 for "ok", 1 for a refused or failed action, 2 for a usage error.
int run_send_action(const std::vector<std::string>& args);

}  // namespace app
