// Binds the built command handlers to the table. Each command area offers a
// register function; areas not built yet answer "Not implemented: {name}".
#include <mutex>

#include "commands/hardware.hpp"
#include "commands/exceptions.hpp"
#include "lib/registry.hpp"

namespace orvalis::lib {

void bind_all_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        commands::exceptions::register_exceptions_commands();
        commands::hardware::register_hardware_commands();
    });
}

}  // namespace orvalis::lib
