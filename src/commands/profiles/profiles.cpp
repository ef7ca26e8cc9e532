#include "commands/profiles/profiles.hpp"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>

#include "commands/mods/profile_mods.hpp"
#include "commands/profiles/directories.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"
#include "util/store_record.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::profiles {
namespace fs = std::filesystem;
using profile_dirs::os_error_text;

namespace {

constexpr std::string_view kDefaultJavaPath = "auto";
constexpr std::uint32_t kDefaultMemoryMiB = 4096;
constexpr std::string_view kDefaultModLoader = "vanilla";
constexpr std::string_view kDefaultModPreset = "none";
constexpr mode_t kNewFileMode = 0666;

#if defined(__APPLE__)
// APFS and HFS+ ignore letter case by default.
constexpr bool kFileSystemFoldsCase = true;
#else
constexpr bool kFileSystemFoldsCase = false;
#endif

// Guards "profiles.json": held by each command across its read-change-write
// and by every read and write of the file in this process.
std::recursive_mutex PROFILES_STORE_LOCK;

// --- UTF-8 helpers for the name rule --------------------------------------

// Decodes the code point starting at `i`; answers its length, or 0 for a
// byte that does not start a valid sequence.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    return len;
}

// Unicode White_Space.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp = 0;
        std::size_t len = decode_at(s, begin, cp);
        if (len == 0 || !is_white_space(cp)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        char32_t cp = 0;
        std::size_t len = decode_at(s, start, cp);
        if (len != end - start || !is_white_space(cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// Unicode lower case of a file name for sorting (invalid bytes kept as they are).
std::string lower_case(std::string_view s) { return utf8::to_lower(s); }

// --- Reading and writing the file -----------------------------------------

// Only a store that is not there at all may be created afresh; any other
// reason to fail leaves the file alone.
using FileState = store_file::RecordState;
using FileRead = store_file::StoredRecord<ProfilesData>;

FileRead read_store_file(const fs::path& path) { return store_file::read_record<ProfilesData>(path); }

// Keeps a store that cannot be parsed beside itself before a write replaces
// it, so a hand-edited file with one typo is not lost to the next change.
Status keep_unreadable_store(const fs::path& path) {
    if (read_store_file(path).state != FileState::Unreadable) return {};
    auto aside = store_file::keep_aside(path, system_clock().now());
    if (!aside) return fail("could not keep the unreadable profiles file: " + aside.error());
    logging::warn(kLogTarget, "Kept the unreadable profiles file as {} before replacing it",
                  paths::quoted_path(aside.value()));
    return {};
}

Failure not_found(std::string_view id) { return fail(fmt::format("Profile {} not found", id)); }
Failure already_exists(std::string_view name) {
    return fail(fmt::format("A profile with the name '{}' already exists", name));
}

std::optional<std::uint32_t> opt_u32(const lib::Args& args, std::size_t i) {
    auto v = args.opt_uint(i);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);  // the registry checked the range
}

struct ProfilesFile {
    std::vector<ProfileData> profiles;
    static constexpr std::string_view json_name = "ProfilesFile";
    static constexpr auto json_fields() { return std::make_tuple(jr::field("profiles", &ProfilesFile::profiles)); }
};

}  // namespace

Result<std::vector<ProfileData>> parse_profile_data_list(std::string_view text) {
    auto file = jr::from_text<ProfilesFile>(text);
    if (!file) return file.failure();
    return std::move(file.value().profiles);
}

// --- Name rule ------------------------------------------------------------------

Result<std::string> validate_profile_name(std::string_view name) {
    std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) return fail("Profile name cannot be empty");
    if (trimmed.size() > kMaxNameBytes) return fail("Profile name must be 50 characters or less");
    if (!std::all_of(trimmed.begin(), trimmed.end(), is_name_byte)) {
        return fail(
            "Profile name can only contain letters (a-z, A-Z), numbers (0-9), underscores (_), dashes (-), and "
            "periods (.)");
    }
    if (trimmed.ends_with("..")) return fail("Profile name cannot end with ..");
    // "." would make the profile's directory the profiles directory itself.
    if (trimmed == ".") return fail("Profile name cannot be a single period");
    return std::string(trimmed);
}

bool is_profile_id(std::string_view id) {
    auto valid = validate_profile_name(id);
    return valid && valid.value() == id && paths::plain_component(id).ok();
}

bool ids_clash(std::string_view a, std::string_view b, bool fold_case) {
    if (!fold_case) return a == b;
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
        return lower(x) == lower(y);
    });
}

bool ids_clash(std::string_view a, std::string_view b) { return ids_clash(a, b, kFileSystemFoldsCase); }

// --- Store ---------------------------------------------------------------------

fs::path get_profiles_path() {
    fs::path dir = get_data_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir / std::string(kProfilesFileName);
}

std::string profiles_file_text(const ProfilesData& data) { return to_pretty(jr::to_ojson(data)); }

std::unique_lock<std::recursive_mutex> lock_store() { return std::unique_lock(PROFILES_STORE_LOCK); }

StoreRead read_profiles_store(bool create_when_missing) {
    auto lock = lock_store();
    fs::path path = get_profiles_path();
    FileRead file = read_store_file(path);
    switch (file.state) {
        case FileState::Read: return StoreRead{std::move(file.data), false};
        case FileState::Unreadable: return StoreRead{ProfilesData{}, true};
        case FileState::Missing: break;
    }
    if (create_when_missing) (void)save_profiles_data(ProfilesData{});
    return StoreRead{ProfilesData{}, false};
}

ProfilesData load_profiles() { return read_profiles_store().data; }

Status save_profiles_data(const ProfilesData& data) {
    auto lock = lock_store();
    std::string text;
    try {
        text = profiles_file_text(data);
    } catch (const std::exception& e) {
        return fail(fmt::format("Failed to serialize profiles: {}", e.what()));
    }
    fs::path path = get_profiles_path();
    if (auto kept = keep_unreadable_store(path); !kept) {
        return fail(fmt::format("Failed to write profiles: {}", kept.error()));
    }
    if (auto written = store_file::replace(path, text, kNewFileMode); !written) {
        return fail(fmt::format("Failed to write profiles: {}", written.error()));
    }
    return {};
}

// --- Commands ------------------------------------------------------------------

std::vector<Profile> get_profiles() { return load_profiles().profiles; }

Result<Profile> create_profile(const NewProfile& request, const Clock& clock) {
    auto name = validate_profile_name(request.name);
    if (!name) return name.failure();

    auto lock = lock_store();
    ProfilesData data = load_profiles();
    for (const auto& existing : data.profiles) {
        if (ids_clash(existing.id, name.value())) return already_exists(name.value());
    }

    Profile profile;
    profile.id = name.value();
    profile.name = name.value();
    profile.accountId = request.accountId;
    profile.version = request.version;
    profile.javaPath = request.javaPath.value_or(std::string(kDefaultJavaPath));
    profile.memory = request.memory.value_or(kDefaultMemoryMiB);
    profile.createdAt = StoreTime{clock.now()};
    profile.modLoader = request.modLoader.value_or(std::string(kDefaultModLoader));
    profile.modPreset = request.modPreset.value_or(std::string(kDefaultModPreset));

    if (data.profiles.empty()) data.selectedProfile = profile.id;
    data.profiles.push_back(profile);
    if (auto saved = save_profiles_data(data); !saved) return saved.failure();
    return profile;
}

namespace {

// Why rename(2) of a profile's directory `from` to `to` would be refused by
// what lies at `to` now, as its errno; 0 when it would go through. An entry
// at `to` that is `from` itself (a change of letter case where the file
// system ignores it) or an empty directory (rename replaces it) is no
// obstacle. Links are looked at, never followed, as rename does.
int rename_obstacle(const fs::path& from, const fs::path& to) {
    struct stat from_stat {}, to_stat {};
    if (::lstat(from.c_str(), &from_stat) != 0) return 0;  // nothing to move
    if (::lstat(to.c_str(), &to_stat) != 0) return 0;
    if (from_stat.st_dev == to_stat.st_dev && from_stat.st_ino == to_stat.st_ino) return 0;
    const bool from_dir = S_ISDIR(from_stat.st_mode), to_dir = S_ISDIR(to_stat.st_mode);
    if (from_dir && !to_dir) return ENOTDIR;
    if (!from_dir && to_dir) return EISDIR;
    if (!to_dir) return 0;  // a link in place of a link: rename replaces it
    std::error_code ec;
    if (!fs::is_empty(to, ec) || ec) return ENOTEMPTY;
    return 0;
}

// The refusal of the rename of a profile's directory to `to`, logged at
// Warn. When something stands at `to` the message names it, so the player
// can find that file or folder and move it.
Failure rename_refused(int error, const fs::path& to) {
    std::string cause = os_error_text(error);
    if (error == ENOTDIR || error == EISDIR || error == ENOTEMPTY || error == EEXIST) {
        cause += fmt::format("; in the way: {}", paths::quoted_path(to));
    }
    logging::warn(kLogTarget, "Failed to rename profile directory: {}", cause);
    return fail(fmt::format("Failed to rename profile directory: {}", cause));
}

Result<std::vector<Profile>::iterator> find_profile(ProfilesData& data, std::string_view id) {
    if (!is_profile_id(id)) return not_found(id);
    auto it = std::find_if(data.profiles.begin(), data.profiles.end(), [&](const Profile& p) { return p.id == id; });
    if (it == data.profiles.end()) return not_found(id);
    return it;
}

// The id `profile` would take for the name `requested`, with every refusal
// that can be known before anything changes: the name rule, another
// profile's id (letter case ignored where the file system ignores it), and
// what lies where its directory would be renamed to.
Result<std::string> checked_new_id(const ProfilesData& data, const Profile& profile, std::string_view requested,
                                   bool fold_case) {
    auto name = validate_profile_name(requested);
    if (!name) return name.failure();
    for (const auto& other : data.profiles) {
        if (&other != &profile && ids_clash(other.id, name.value(), fold_case)) return already_exists(name.value());
    }
    if (name.value() != profile.id) {
        const fs::path dir = profile_dirs::profiles_dir();
        if (const int obstacle = rename_obstacle(dir / profile.id, dir / name.value())) {
            return rename_refused(obstacle, dir / name.value());
        }
    }
    return name;
}

}  // namespace

Status check_profile_update(std::string_view id, const std::optional<std::string>& name, bool fold_case) {
    auto lock = lock_store();
    ProfilesData data = load_profiles();
    auto it = find_profile(data, id);
    if (!it) return it.failure();
    if (!name) return {};
    if (auto new_id = checked_new_id(data, *it.value(), *name, fold_case); !new_id) return new_id.failure();
    return {};
}

Status check_profile_update(std::string_view id, const std::optional<std::string>& name) {
    return check_profile_update(id, name, kFileSystemFoldsCase);
}

namespace {

Result<Profile> apply_update(std::string_view id, const ProfileChanges& changes) {
    ProfilesData data = load_profiles();
    auto it = find_profile(data, id);
    if (!it) return it.failure();
    Profile& profile = *it.value();

    // Set once the profile's directory has moved, so a failed store write
    // can move it back.
    struct MovedDir {
        fs::path from, to;
    };
    std::optional<MovedDir> moved;

    if (changes.name) {
        auto name = checked_new_id(data, profile, *changes.name, kFileSystemFoldsCase);
        if (!name) return name.failure();
        const std::string old_id = profile.id;
        if (name.value() != old_id) {
            fs::path from = profile_dirs::profiles_dir() / old_id;
            fs::path to = profile_dirs::profiles_dir() / name.value();
            std::error_code ec;
            if (fs::exists(fs::symlink_status(from, ec))) {
                // rename(2) moves the directory (or a link, as a link) and
                // refuses a non-empty target, so nothing of either is lost.
                if (::rename(from.c_str(), to.c_str()) != 0) return rename_refused(errno, to);
                moved = MovedDir{from, to};
            }
        }
        profile.id = name.value();
        profile.name = name.value();
        if (data.selectedProfile == old_id) data.selectedProfile = profile.id;
    }
    if (changes.accountId) profile.accountId = *changes.accountId;
    if (changes.version) profile.version = *changes.version;
    if (changes.javaPath) profile.javaPath = *changes.javaPath;
    if (changes.memory) profile.memory = *changes.memory;
    if (changes.modLoader) profile.modLoader = *changes.modLoader;
    if (changes.modPreset) profile.modPreset = *changes.modPreset;

    Profile updated = profile;
    if (auto saved = save_profiles_data(data); !saved) {
        if (moved && ::rename(moved->to.c_str(), moved->from.c_str()) != 0) {
            logging::warn(kLogTarget, "Failed to move profile directory back to {}: {}",
                          paths::quoted_path(moved->from), os_error_text(errno));
        }
        return saved.failure();
    }
    return updated;
}

}  // namespace

Result<Profile> update_profile(std::string_view id, const ProfileChanges& changes,
                               const std::optional<std::vector<std::string>>& set_aside) {
    auto lock = lock_store();
    if (!set_aside) return apply_update(id, changes);
    // What can be known to refuse the change is asked before any mod moves.
    if (auto allowed = check_profile_update(id, changes.name); !allowed) return allowed.failure();
    Result<Profile> updated = fail("The profile was not changed");
    auto cleared = mods::clear_profile_mods_for_change(id, set_aside, [&]() -> Result<std::string> {
        updated = apply_update(id, changes);
        if (!updated) return updated.failure();
        return updated.value().id;
    });
    if (!cleared) return cleared.failure();
    return updated;
}

Status delete_profile(std::string_view id) {
    auto lock = lock_store();
    if (!is_profile_id(id)) return not_found(id);
    ProfilesData data = load_profiles();
    auto removed = std::erase_if(data.profiles, [&](const Profile& p) { return p.id == id; });
    if (removed == 0) return not_found(id);
    if (data.selectedProfile == id) {
        data.selectedProfile =
            data.profiles.empty() ? std::nullopt : std::optional<std::string>(data.profiles.front().id);
    }
    if (auto saved = save_profiles_data(data); !saved) return saved;

    // Where letter case is ignored, a remaining profile may still play in
    // this directory.
    for (const auto& other : data.profiles) {
        if (ids_clash(other.id, id)) return {};
    }
    fs::path dir = profile_dirs::profiles_dir() / std::string(id);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir, ec))) {
        logging::info(kLogTarget, "Cleaning up profile directory: {}", paths::quoted_path(dir));
        if (auto gone = profile_dirs::remove_tree(dir); !gone) {
            logging::warn(kLogTarget, "Failed to clean up profile directory: {}", gone.error());
        }
    }
    return {};
}

std::optional<Profile> get_selected_profile() {
    ProfilesData data = load_profiles();
    if (!data.selectedProfile) {
        if (data.profiles.empty()) return std::nullopt;
        return data.profiles.front();
    }
    for (const auto& p : data.profiles) {
        if (p.id == *data.selectedProfile) return p;
    }
    return std::nullopt;
}

Status set_selected_profile(std::string_view id) {
    auto lock = lock_store();
    ProfilesData data = load_profiles();
    bool known = std::any_of(data.profiles.begin(), data.profiles.end(), [&](const Profile& p) { return p.id == id; });
    if (!known) return not_found(id);
    data.selectedProfile = std::string(id);
    return save_profiles_data(data);
}

Result<std::vector<ProfileMod>> get_profile_mods(std::string_view profile_id) {
    auto dir = profile_dirs::profile_game_dir(profile_id);
    if (!dir) return dir.failure();
    fs::path mods = dir.value() / "mods";

    struct Entry {
        std::string sort_key;
        ProfileMod mod;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(mods, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = path_text(it->path().filename());
        if (!name.ends_with(".jar") && !name.ends_with(".jar.disabled")) continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0) continue;
        entries.push_back(Entry{lower_case(name), ProfileMod{name, static_cast<std::uint64_t>(st.st_size)}});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.sort_key < b.sort_key; });
    std::vector<ProfileMod> out;
    out.reserve(entries.size());
    for (auto& e : entries) out.push_back(std::move(e.mod));
    return out;
}

void register_profiles_commands() {
    lib::bind("get_profiles", [](const lib::Args&) -> Result<OJson> { return jr::to_ojson(get_profiles()); });
    lib::bind("get_selected_profile", [](const lib::Args&) -> Result<OJson> {
        auto selected = get_selected_profile();
        return selected ? jr::to_ojson(*selected) : OJson(nullptr);
    });
    lib::bind("create_profile", [](const lib::Args& a) -> Result<OJson> {
        NewProfile request{a.str(0), a.str(1), a.str(2), a.opt_str(3), opt_u32(a, 4), a.opt_str(5), a.opt_str(6)};
        auto created = create_profile(request);
        if (!created) return created.failure();
        return jr::to_ojson(created.value());
    });
    lib::bind("update_profile", [](const lib::Args& a) -> Result<OJson> {
        ProfileChanges changes{a.opt_str(1), a.opt_str(2), a.opt_str(3), a.opt_str(4),
                               opt_u32(a, 5),  a.opt_str(6), a.opt_str(7)};
        auto set_aside = mods::set_aside_argument(a, 8);
        if (!set_aside) return set_aside.failure();
        auto updated = update_profile(a.str(0), changes, set_aside.value());
        if (!updated) return updated.failure();
        return jr::to_ojson(updated.value());
    });
    lib::bind("check_profile_update", [](const lib::Args& a) -> Result<OJson> {
        if (auto st = check_profile_update(a.str(0), a.opt_str(1)); !st) return st.failure();
        return OJson(nullptr);
    });
    lib::bind("delete_profile", [](const lib::Args& a) -> Result<OJson> {
        if (auto st = delete_profile(a.str(0)); !st) return st.failure();
        return OJson(nullptr);
    });
    lib::bind("set_selected_profile", [](const lib::Args& a) -> Result<OJson> {
        if (auto st = set_selected_profile(a.str(0)); !st) return st.failure();
        return OJson(nullptr);
    });
    lib::bind("get_profile_mods", [](const lib::Args& a) -> Result<OJson> {
        auto mods = get_profile_mods(a.str(0));
        if (!mods) return mods.failure();
        return jr::to_ojson(mods.value());
    });
}

}  // namespace orvalis::commands::profiles
