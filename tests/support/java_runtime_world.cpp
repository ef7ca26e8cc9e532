#include "java_runtime_world.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

#include "lib/endpoints.hpp"
#include "temp_dir.hpp"
#include "util/digest.hpp"

namespace orvalis::testing {
namespace {

namespace fs = std::filesystem;
namespace java = commands::java;

la_ssize_t append_to_string(archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// 'text' with every single quote closed, escaped and reopened.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

const java::RuntimeInstall* const kInstalls[] = {&java::kJava27Install, &java::kJava8Install,
                                                 &java::kNeoForgeJdk25Install, &java::kNeoForgeJdk21Install};

}  // namespace

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    std::string out;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive* a = writer.get();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(a));
    }
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (e.kind) {
            case TarEntry::Kind::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
                break;
            case TarEntry::Kind::Directory:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case TarEntry::Kind::Symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), e.link.c_str());
                break;
            case TarEntry::Kind::Hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), e.link.c_str());
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
                break;
        }
        archive_entry_set_perm(entry.get(), e.mode);
        if (archive_write_header(a, entry.get()) < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
        if (!e.data.empty() && archive_write_data(a, e.data.data(), e.data.size()) < 0) {
            throw std::runtime_error(archive_error_string(a));
        }
    }
    if (archive_write_close(a) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    return out;
}

std::string java_wrapper_script(const std::string& jvm, const std::string& runtime) {
    return "#!/bin/sh\n" + std::string(kRuntimeVariable) + "=" + shell_quoted(runtime) + "\nexport " +
           std::string(kRuntimeVariable) + "\nexec " + shell_quoted(jvm) + " \"$@\"\n";
}

std::vector<TarEntry> runtime_archive_entries(const java::RuntimeInstall& install, const platform::PlatformRow& row,
                                              const std::string& jvm) {
    const std::string folder(install.runtime.folder);
    std::vector<TarEntry> entries;
    entries.push_back({folder + "/", TarEntry::Kind::Directory, "", "", 0755});
    // The directories of the layout, outermost first: "bin/" here,
    // "Contents/", "Contents/Home/", "Contents/Home/bin/" on macOS.
    const fs::path layout(std::string(row.java_in_runtime));
    fs::path so_far;
    for (const auto& part : layout.parent_path()) {
        so_far /= part;
        entries.push_back({folder + "/" + so_far.string() + "/", TarEntry::Kind::Directory, "", "", 0755});
    }
    entries.push_back({folder + "/" + layout.string(), TarEntry::Kind::File, java_wrapper_script(jvm, folder), "", 0755});
    entries.push_back({folder + "/release", TarEntry::Kind::File,
                       "JAVA_VERSION=\"" + std::string(install.runtime.version) + "\"\n", "", 0644});
    return entries;
}

std::string RuntimeArchive::url_path() const { return std::string(JavaRuntimeWorld::kPrefix) + "/" + file_name; }

JavaRuntimeWorld::JavaRuntimeWorld(const platform::PlatformRow& row, std::string jvm) {
    for (const auto* install : kInstalls) {
        RuntimeArchive archive{install, java::archive_file_name(*install, row), "", ""};
        archive.bytes = make_tar_gz(runtime_archive_entries(*install, row, jvm));
        archive.sha256 = digest::hex_digest(digest::Algorithm::Sha256, archive.bytes);
        archives_.push_back(std::move(archive));
    }
}

const RuntimeArchive& JavaRuntimeWorld::archive(const java::RuntimeInstall& install) const {
    for (const auto& a : archives_) {
        if (a.install == &install) return a;
    }
    throw std::out_of_range("no archive for " + std::string(install.label));
}

void JavaRuntimeWorld::serve(FixtureServer& server) const {
    for (const auto& a : archives_) {
        server.serve_file(a.url_path(), a.bytes, "application/gzip");
        server.serve_file(a.url_path() + ".sha256.txt", a.sha256 + "  " + a.file_name + "\n", "text/plain");
    }
}

Json JavaRuntimeWorld::endpoints(const std::string& base_url) const {
    Json out = Json::object();
    for (const auto& a : archives_) {
        out[std::string(a.install->url_setting)] = base_url + a.url_path();
        out[std::string(a.install->sha256_setting)] = a.sha256;
    }
    return out;
}

void JavaRuntimeWorld::apply_endpoints(const std::string& base_url) const {
    for (const auto& a : archives_) {
        endpoints::set(a.install->url_setting, base_url + a.url_path());
        endpoints::set(a.install->sha256_setting, a.sha256);
    }
}

void JavaRuntimeWorld::write_to(const fs::path& dir) const {
    fs::create_directories(dir);
    for (const auto& a : archives_) {
        write_file(dir / a.file_name, a.bytes);
        write_file(dir / (a.file_name + ".sha256.txt"), a.sha256 + "  " + a.file_name + "\n");
    }
}

}  // namespace orvalis::testing
