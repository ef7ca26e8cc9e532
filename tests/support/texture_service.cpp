#include "texture_service.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>
#include <tuple>
#include <vector>

namespace orvalis::testing {
namespace {

using json = nlohmann::json;

constexpr std::string_view kApiPrefix = "/api/textures/";
constexpr std::string_view kPicturePrefix = "/textures/storage/";

Reply with_cors(Reply reply) {
    // The page calls the service from its own origin.
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
    reply.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    return reply;
}

Reply failure(int status, const std::string& message) {
    return Reply::json(json{{"success", false}, {"message", message}}.dump(), status);
}

Reply success(json extra = json::object()) {
    extra["success"] = true;
    return Reply::json(extra.dump());
}

std::optional<int> slot_number(std::string_view text) {
    int slot = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), slot);
    if (ec != std::errc() || end != text.data() + text.size() || slot < 1 || slot > 3) return std::nullopt;
    return slot;
}

bool known_type(const std::string& type) { return type == "skin" || type == "cape"; }

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

}  // namespace

bool png_size(const std::string& bytes, unsigned& width, unsigned& height) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (bytes.size() < 24) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (static_cast<unsigned char>(bytes[i]) != kSignature[i]) return false;
    }
    if (bytes.compare(12, 4, "IHDR") != 0) return false;
    auto be32 = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    width = be32(16);
    height = be32(20);
    return true;
}

void TextureService::install(FixtureServer& server) {
    auto handler = [this](const RecordedRequest& request) { return handle(request); };
    server.route_prefix("*", std::string(kApiPrefix), handler);
    server.route_prefix("*", std::string(kPicturePrefix), handler);
    server.route_prefix("*", "/api/register/", handler);
    server.route("*", "/api/orvalis/ping", handler);
}

std::size_t TextureService::stored() const {
    std::lock_guard lock(mutex_);
    return textures_.size();
}

Reply TextureService::handle(const RecordedRequest& request) {
    if (request.method == "OPTIONS") return with_cors(Reply::text("", 204));
    const std::string& path = request.path;
    if (path.rfind(kPicturePrefix, 0) == 0) {
        if (request.method != "GET" && request.method != "HEAD") return with_cors(failure(405, "Method not allowed"));
        return with_cors(picture(path.substr(kPicturePrefix.size())));
    }
    if (path.rfind("/api/register/", 0) == 0 || path == "/api/orvalis/ping") {
        if (request.method != "POST") return with_cors(failure(405, "Method not allowed"));
        return with_cors(success());
    }
    const std::string rest = path.substr(kApiPrefix.size());
    if (rest == "upload" && request.method == "POST") return with_cors(upload(request));
    if (rest == "activate" && request.method == "POST") return with_cors(activate(request));
    const auto parts = split(rest, '/');
    if (parts.size() == 1 && !parts[0].empty() && request.method == "GET") return with_cors(list(parts[0]));
    if (parts.size() == 3 && request.method == "DELETE") return with_cors(remove(parts[0], parts[1], parts[2]));
    return with_cors(failure(404, "Not found"));
}

Reply TextureService::list(const std::string& username) const {
    std::lock_guard lock(mutex_);
    json skins = json::array(), capes = json::array();
    for (const auto& [key, texture] : textures_) {
        const auto& [user, type, slot] = key;
        if (user != username) continue;
        (type == "skin" ? skins : capes).push_back(json{{"slot", slot}, {"isActive", texture.active}});
    }
    return Reply::json(json{{"skins", skins}, {"capes", capes}}.dump());
}

Reply TextureService::upload(const RecordedRequest& request) {
    if (request.form.empty()) return failure(400, "Expected a multipart form");
    std::string username, type, slot_text;
    const std::string* texture = nullptr;
    for (const auto& field : request.form) {
        if (field.name == "username") username = field.value;
        else if (field.name == "type") type = field.value;
        else if (field.name == "slot") slot_text = field.value;
        else if (field.name == "texture") texture = &field.value;
    }
    const auto slot = slot_number(slot_text);
    if (username.empty() || !known_type(type) || !slot || !texture) {
        return failure(400, "Missing username, type, slot or texture");
    }
    if (texture->size() > kMaxBytes) return failure(400, "File too large: maximum size is 10 KB");
    unsigned width = 0, height = 0;
    if (!png_size(*texture, width, height)) return failure(400, "Only PNG images are accepted");
    const unsigned want_height = type == "skin" ? 64 : 32;
    if (width != 64 || height != want_height) {
        return failure(400, type == "skin" ? "Skin must be 64x64 pixels" : "Cape must be 64x32 pixels");
    }
    std::lock_guard lock(mutex_);
    auto& stored = textures_[Key{username, type, *slot}];
    stored.bytes = *texture;
    return success(json{{"slot", *slot}, {"type", type}});
}

Reply TextureService::activate(const RecordedRequest& request) {
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("username") || !body["username"].is_string() || !body.contains("type") ||
        !body["type"].is_string() || !body.contains("slot") || !body["slot"].is_number_integer()) {
        return failure(400, "Expected {username, type, slot}");
    }
    const std::string username = body["username"].get<std::string>();
    const std::string type = body["type"].get<std::string>();
    const int slot = body["slot"].get<int>();
    std::lock_guard lock(mutex_);
    auto it = textures_.find(Key{username, type, slot});
    if (it == textures_.end()) return failure(404, "Texture not found");
    for (auto& [key, texture] : textures_) {
        if (std::get<0>(key) == username && std::get<1>(key) == type) texture.active = false;
    }
    it->second.active = true;
    return success();
}

Reply TextureService::remove(const std::string& username, const std::string& type, const std::string& slot_text) {
    const auto slot = slot_number(slot_text);
    if (!known_type(type) || !slot) return failure(400, "Invalid type or slot");
    std::lock_guard lock(mutex_);
    if (textures_.erase(Key{username, type, *slot}) == 0) return failure(404, "Texture not found");
    return success();
}

// "{username}_{type}_{slot}.png"; the user name may itself hold "_".
Reply TextureService::picture(const std::string& name) const {
    constexpr std::string_view kSuffix = ".png";
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return failure(404, "Not found");
    }
    const std::string stem = name.substr(0, name.size() - kSuffix.size());
    auto last = stem.rfind('_');
    if (last == std::string::npos || last == 0) return failure(404, "Not found");
    auto middle = stem.rfind('_', last - 1);
    if (middle == std::string::npos || middle == 0) return failure(404, "Not found");
    const std::string username = stem.substr(0, middle);
    const std::string type = stem.substr(middle + 1, last - middle - 1);
    const auto slot = slot_number(std::string_view(stem).substr(last + 1));
    if (!slot) return failure(404, "Not found");
    std::lock_guard lock(mutex_);
    auto it = textures_.find(Key{username, type, *slot});
    if (it == textures_.end()) return failure(404, "Not found");
    Reply reply;
    reply.body = it->second.bytes;
    reply.content_type = "image/png";
    return reply;
}

}  // namespace orvalis::testing
