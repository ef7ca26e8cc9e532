#include "commands/mods/mods_environment.hpp"

#include <atomic>

namespace orvalis::commands::mods {
namespace {

const Environment kReal{};
// Set only by tests, before the commands they run.
std::atomic<const Environment*> CURRENT{&kReal};

}  // namespace

const Environment& environment() { return *CURRENT.load(); }

void set_environment_for_test(const Environment* environment) { CURRENT.store(environment ? environment : &kReal); }

}  // namespace orvalis::commands::mods
