// The wiring of the launcher: every command area's handlers bound to the
// command table. The window shell and the command-line tool call it once
// before the first command.
#pragma once

namespace orvalis::app {

// Binds every built handler; called once before the first dispatch.
void bind_all_handlers();

}  // namespace orvalis::app
