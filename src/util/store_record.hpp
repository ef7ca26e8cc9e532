// Reading one of the launcher's JSON stores into its record, telling a file
// that is not there apart from one that is there but cannot be read: only
// the first may be created afresh; the second is kept aside before a write.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "util/json_reader.hpp"
#include "util/store_file.hpp"

namespace orvalis::store_file {

enum class RecordState { Missing, Unreadable, Read };

template <class T>
struct StoredRecord {
    RecordState state = RecordState::Missing;
    T data;
    std::string error;  // why an Unreadable file could not be read
};

// Missing only when the file is not there at all; any other failure to
// stat, read or parse it is Unreadable, with an empty record. The read
// never waits (a FIFO in the store's place is Unreadable at once) and
// takes in at most `max_bytes` (read_all).
template <class T>
StoredRecord<T> read_record(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxStoreBytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int code = errno;
        if (code == ENOENT) return {RecordState::Missing, {}, {}};
        return {RecordState::Unreadable, {}, std::generic_category().message(code)};
    }
    auto text = read_all(path, max_bytes);
    if (!text) return {RecordState::Unreadable, {}, text.error()};
    auto parsed = jr::from_text<T>(text.value());
    if (!parsed) return {RecordState::Unreadable, {}, parsed.error()};
    return {RecordState::Read, std::move(parsed).value(), {}};
}

}  // namespace orvalis::store_file
