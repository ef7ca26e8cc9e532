// Sets an environment variable for the life of the object and puts the old
// value (or its absence) back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace orvalis::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Unsets an environment variable for the life of the object.
class ScopedUnset {
public:
    explicit ScopedUnset(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::unsetenv(name);
    }
    ~ScopedUnset() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
    }
    ScopedUnset(const ScopedUnset&) = delete;
    ScopedUnset& operator=(const ScopedUnset&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace orvalis::testing
