// The loader installers the launch calls when a profile's loader version has
// gone missing. They are called without an application handle, so they send
// no progress events. Each loader's installer lives in commands/mods.
#pragma once

#include "commands/mods/fabric.hpp"
#include "commands/mods/forge_install.hpp"
#include "commands/mods/neoforge_install.hpp"
