// Builds small ZIP archives for tests with libarchive's writer, which
// stores entry names exactly as given (hostile ones included).
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvalis::testing {

struct ZipFixtureEntry {
    std::string name;
    std::string content;
    enum class Kind { File, Directory, Symlink } kind = Kind::File;
    std::uint32_t mode = 0644;
    std::string link_target{};  // for Kind::Symlink
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipFixtureEntry>& entries) {
    std::filesystem::create_directories(path.parent_path());
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        switch (e.kind) {
            case ZipFixtureEntry::Kind::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case ZipFixtureEntry::Kind::Directory:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_size(entry, 0);
                break;
            case ZipFixtureEntry::Kind::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.link_target.c_str());
                archive_entry_set_size(entry, 0);
                break;
        }
        archive_entry_set_perm(entry, e.mode);
        archive_write_header(a, entry);
        if (e.kind == ZipFixtureEntry::Kind::File && !e.content.empty()) {
            archive_write_data(a, e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace orvalis::testing
