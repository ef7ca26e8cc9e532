// Random (version 4) UUIDs from the secure random source.
#pragma once

#include <string>

namespace orvalis::uuid {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case.
std::string v4();

}  // namespace orvalis::uuid
