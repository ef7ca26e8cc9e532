// The loader installers the launch calls when a profile's loader version has
// gone missing. They are called without an application handle, so they send
// no progress events. Each loader's installer lives in commands/mods.
#pragma once

#include "commands/loaders/fabric.hpp"
#include "commands/loaders/forge_install.hpp"
#include "commands/loaders/neoforge_install.hpp"
