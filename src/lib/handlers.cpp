// Binds the built command handlers to the table. Each command area offers a
// register function; areas not built yet answer "Not implemented: {name}".
#include <mutex>

#include "lib/registry.hpp"

namespace orvalis::lib {

void bind_all_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
    });
}

}  // namespace orvalis::lib
