// Inputs quoted in messages and log lines.
//
// Ids, addresses and paths come from the page, the web service and the
// user's files, and nothing bounds their size: a megabyte-long id must not
// come back whole in an error answer or become a megabyte-long line in the
// launcher log. Messages quote at most kExcerptBytes of an input and say how
// long it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace orvalis::text {

inline constexpr std::size_t kExcerptBytes = 256;

// The leading part of `input` shown for it: all of it when it is at most
// kExcerptBytes long, else its first bytes, cut before a partial UTF-8
// character.
std::string_view excerpt_head(std::string_view input);
// What follows a cut head: "... (N bytes)", or nothing when nothing was cut.
std::string excerpt_tail(std::string_view input);
// The head and the tail together: short inputs unchanged.
std::string excerpt(std::string_view input);

// While alive, the string inputs of the command running on this thread that
// are longer than kExcerptBytes (found anywhere in its arguments) are
// replaced by their excerpts in every text passed to shorten_long_inputs on
// this thread: the command's error answer and the lines it logs.
class LongInputScope {
public:
    explicit LongInputScope(const Json& inputs);
    ~LongInputScope();
    LongInputScope(const LongInputScope&) = delete;
    LongInputScope& operator=(const LongInputScope&) = delete;

private:
    std::vector<std::string> previous_;
};

std::string shorten_long_inputs(std::string text);

}  // namespace orvalis::text
