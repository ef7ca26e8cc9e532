#include "commands/profiles/files.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>

#include "commands/profiles/directories.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "net/http/client.hpp"
#include "platform/opener.hpp"
#include "util/http_status.hpp"
#include "util/paths.hpp"

namespace orvalis::commands::files {
namespace fs = std::filesystem;
using profile_dirs::os_error_text;

namespace {

// Files the user picked in the open-file dialog during this run; written by
// show_file_dialog, read by read_file_bytes.
std::mutex CHOSEN_FILES_MUTEX;
std::set<std::string, std::less<>> CHOSEN_FILES;

constexpr std::string_view kLoopbackHost = "127.0.0.1";

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// Opens an existing folder: canonical, directories only.
Status open_existing_folder(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return fail(fmt::format("Failed to open folder: {}", os_error_text(ec)));
    if (!fs::is_directory(canonical, ec)) {
        return fail(fmt::format("Failed to open folder: {} is not a directory", paths::quoted_path(path)));
    }
    if (auto started = platform::open_in_file_browser(canonical); !started) {
        return fail(fmt::format("Failed to open folder: {}", started.error()));
    }
    return {};
}

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

// One texture request as it arrives.
struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    bool head_done = false;   // the final response head has arrived
    bool too_large = false;

    bool status_ok() const {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status >= 200 && status <= 299;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) t->head_done = false;
    if (line == "\r\n" || line == "\n") t->head_done = true;
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (!t->status_ok()) return 0;  // the body of an error answer is not read
    if (t->body.size() + n > kMaxRemoteBytes) {
        t->too_large = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

}  // namespace

// --- Texture address policy ------------------------------------------------

TexturePolicy texture_policy() {
    TexturePolicy policy;
    std::string_view hosts_text;
    std::string hosts = endpoints::get(kTextureHostsSetting);
    hosts_text = hosts;
    while (!hosts_text.empty()) {
        std::size_t comma = hosts_text.find(',');
        std::string entry = lower_ascii(trim_blanks(hosts_text.substr(0, comma)));
        hosts_text = comma == std::string_view::npos ? std::string_view{} : hosts_text.substr(comma + 1);
        if (!entry.empty()) policy.hosts.push_back(std::move(entry));
    }
    policy.allow_loopback_http = endpoints::get(kLoopbackHttpSetting) == "true";
    return policy;
}

Result<std::string> check_texture_url(std::string_view url, const TexturePolicy& policy) {
    auto refused = [&] {
        return fail(fmt::format("URL not allowed: {} (only https addresses of the texture host are fetched)", url));
    };
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed || url.find('\0') != std::string_view::npos) return refused();
    if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return refused();

    auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    auto host = url_part(parsed.get(), CURLUPART_HOST);
    auto port = url_part(parsed.get(), CURLUPART_PORT);
    if (!scheme || !host || url_part(parsed.get(), CURLUPART_USER)) return refused();
    std::string lower_host = lower_ascii(*host);
    const std::string lower_scheme = lower_ascii(*scheme);
    bool https = lower_scheme == "https";
    bool loopback_http = policy.allow_loopback_http && lower_scheme == "http" && lower_host == kLoopbackHost;
    // The game's profile service names skins and capes with http addresses
    // of the texture host, which serves the same files over https: those
    // are asked over https. The host must still be listed below.
    if (lower_scheme == "http" && !loopback_http && (!port || *port == "80")) {
        if (curl_url_set(parsed.get(), CURLUPART_SCHEME, "https", 0) != CURLUE_OK ||
            curl_url_set(parsed.get(), CURLUPART_PORT, nullptr, 0) != CURLUE_OK) {
            return refused();
        }
        port.reset();
        https = true;
    }
    if (!https && !loopback_http) return refused();

    std::string default_port = https ? "443" : "80";
    bool listed = std::any_of(policy.hosts.begin(), policy.hosts.end(), [&](const std::string& entry) {
        std::size_t colon = entry.rfind(':');
        if (colon != std::string::npos && entry.find(']') == std::string::npos) {
            return entry.substr(0, colon) == lower_host && port == entry.substr(colon + 1);
        }
        return entry == lower_host && (!port || *port == default_port);
    });
    if (!listed) return refused();
    auto normalised = url_part(parsed.get(), CURLUPART_URL);
    if (!normalised) return refused();
    return *normalised;
}

OJson bytes_json(std::string_view bytes) {
    OJson out = OJson::array();
    auto& array = out.get_ref<OJson::array_t&>();
    array.reserve(bytes.size());
    for (unsigned char b : bytes) array.emplace_back(static_cast<std::uint64_t>(b));
    return out;
}

// --- Commands --------------------------------------------------------------------

Status open_folder(std::string_view path_text_in) {
    fs::path path{std::string(path_text_in)};
    if (!path.is_absolute()) {
        return fail(fmt::format("Failed to open folder: {} is not an absolute path", paths::quoted_path(path)));
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) return fail(fmt::format("Failed to create directory: {}", os_error_text(ec)));
    }
    return open_existing_folder(path);
}

Status open_game_logs_folder(const std::optional<std::string>& profile_id) {
    fs::path base = get_game_dir();
    fs::path folder = base / "logs";
    if (profile_id && !profile_id->empty()) {
        auto profile_dir = profile_dirs::profile_game_dir(*profile_id);
        if (!profile_dir) return profile_dir.failure();
        std::error_code ec;
        if (fs::is_directory(profile_dir.value() / "logs", ec)) folder = profile_dir.value() / "logs";
    }
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows up when the folder is opened
    return open_existing_folder(folder);
}

Result<std::optional<std::string>> show_file_dialog(AppHandle& app, const std::string& title,
                                                    const std::vector<FileFilter>& filters) {
    auto chosen = app.show_open_dialog(title, filters);
    if (!chosen) return chosen.failure();
    if (chosen.value()) {
        std::lock_guard lock(CHOSEN_FILES_MUTEX);
        CHOSEN_FILES.insert(*chosen.value());
    }
    return chosen.value();
}

Result<std::string> read_file_bytes(std::string_view path) {
    {
        std::lock_guard lock(CHOSEN_FILES_MUTEX);
        if (!CHOSEN_FILES.contains(path)) {
            return fail("Failed to read file: only a file chosen in the file dialog can be read");
        }
    }
    std::string path_string(path);
    struct stat st {};
    if (::stat(path_string.c_str(), &st) != 0) return fail("File does not exist");
    int fd = ::open(path_string.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(fmt::format("Failed to read file: {}", os_error_text(errno)));
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    // Checked on the open file, so a swap after the check above cannot
    // slip a device or a FIFO in.
    if (::fstat(fd, &st) != 0) return fail(fmt::format("Failed to read file: {}", os_error_text(errno)));
    if (S_ISDIR(st.st_mode)) return fail(fmt::format("Failed to read file: {}", os_error_text(EISDIR)));
    if (!S_ISREG(st.st_mode)) return fail("Failed to read file: not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) {
        return fail("Failed to read file: the file is larger than 16 MiB");
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(fmt::format("Failed to read file: {}", os_error_text(errno)));
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxReadBytes) {
            return fail("Failed to read file: the file is larger than 16 MiB");
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

Result<std::string> fetch_remote_bytes(std::string_view url) {
    TexturePolicy policy = texture_policy();
    auto allowed = check_texture_url(url, policy);
    if (!allowed) {
        logging::warn(kLogTarget, "Refused texture fetch of a URL outside the texture hosts");
        return allowed.failure();
    }

    (void)net::http::global_init();
    std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
    if (!easy) return fail("Failed to build HTTP client: curl_easy_init failed");
    Transfer transfer;
    transfer.easy = easy.get();
    char error_text[CURL_ERROR_SIZE] = {0};
    CURL* e = easy.get();
    // No user agent is set: texture hosts are asked exactly as a browser
    // image request without one would be.
    curl_easy_setopt(e, CURLOPT_URL, allowed.value().c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, policy.allow_loopback_http ? "http,https" : "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(kRemoteTimeout).count()));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxRemoteBytes));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.head_done && (status < 200 || status > 299)) {
        return fail(fmt::format("HTTP {}", status_text(static_cast<int>(status))));
    }
    if (code != CURLE_OK) {
        std::string cause = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
        if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
            return fail("Failed to read response bytes: the response is larger than 16 MiB");
        }
        if (transfer.head_done) return fail(fmt::format("Failed to read response bytes: {}", cause));
        return fail(fmt::format("Request failed: {}", cause));
    }
    return std::move(transfer.body);
}

void register_files_commands() {
    lib::bind("open_folder", [](const lib::Args& a) -> Result<OJson> {
        if (auto st = open_folder(a.str(0)); !st) return st.failure();
        return OJson(nullptr);
    });
    lib::bind("open_game_logs_folder", [](const lib::Args& a) -> Result<OJson> {
        if (auto st = open_game_logs_folder(a.opt_str(0)); !st) return st.failure();
        return OJson(nullptr);
    });
    lib::bind("show_file_dialog", [](const lib::Args& a) -> Result<OJson> {
        if (!a.app_ptr()) return fail("File dialogs are not available");
        std::vector<FileFilter> filters;
        for (const auto& item : a.json(2)) {
            FileFilter filter;
            filter.name = item.at("name").get<std::string>();
            filter.extensions = item.at("extensions").get<std::vector<std::string>>();
            filters.push_back(std::move(filter));
        }
        auto chosen = show_file_dialog(a.app(), a.str(1), filters);
        if (!chosen) return chosen.failure();
        return chosen.value() ? OJson(*chosen.value()) : OJson(nullptr);
    });
    lib::bind("read_file_bytes", [](const lib::Args& a) -> Result<OJson> {
        auto bytes = read_file_bytes(a.str(0));
        if (!bytes) return bytes.failure();
        return bytes_json(bytes.value());
    });
    lib::bind("fetch_remote_bytes", [](const lib::Args& a) -> Result<OJson> {
        auto bytes = fetch_remote_bytes(a.str(0));
        if (!bytes) return bytes.failure();
        return bytes_json(bytes.value());
    });
}

}  // namespace orvalis::commands::files
