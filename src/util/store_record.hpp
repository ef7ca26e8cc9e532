// Reading one of the launcher's JSON stores into its record, telling a file
// that is not there apart from one that is there but cannot be read: only
// the first may be created afresh; the second is kept aside before a write.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "util/json_reader.hpp"
#include "util/store_file.hpp"

namespace orvalis::store_file {

enum class RecordState { Missing, Unreadable, Read };

template <class T>
struct StoredRecord {
    RecordState state = RecordState::Missing;
    T data;
};

// Missing only when the file is not there at all; any other failure to
// stat, read or parse it is Unreadable, with an empty record.
template <class T>
StoredRecord<T> read_record(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {errno == ENOENT ? RecordState::Missing : RecordState::Unreadable, {}};
    }
    auto text = read_all(path);
    if (!text) return {RecordState::Unreadable, {}};
    auto parsed = jr::from_text<T>(text.value());
    if (!parsed) return {RecordState::Unreadable, {}};
    return {RecordState::Read, std::move(parsed).value()};
}

}  // namespace orvalis::store_file
