// The entry point every fuzz target defines: one input, any bytes. Built
// with clang, libFuzzer calls it; built with another compiler, the corpus
// driver (corpus_driver.cpp) does. A target must not crash, hang, or grow
// memory without bound, whatever the bytes; a rejected input is fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orvalis::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace orvalis::fuzz
