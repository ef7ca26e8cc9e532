// The launcher's process entry: the start-up sequence, the event loop, and
// the exit status.
#pragma once

namespace orvalis::shell {

// Runs the launcher until it quits; returns the process exit status.
int run(int argc, char** argv);

}  // namespace orvalis::shell
