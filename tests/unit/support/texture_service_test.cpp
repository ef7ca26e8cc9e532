#include "texture_service.hpp"

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvalis::testing {
namespace {

using json = nlohmann::json;

// A PNG signature and header chunk stating `width` x `height`, padded.
std::string png(unsigned width, unsigned height, std::size_t total = 200) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes += std::string("\0\0\0\x0d", 4) + "IHDR";
    for (unsigned value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
    }
    bytes.resize(std::max(total, bytes.size()), '\0');
    return bytes;
}

RecordedRequest request(std::string method, std::string path, std::string body = {}, std::string content_type = {}) {
    RecordedRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.body = std::move(body);
    if (!content_type.empty()) r.headers.emplace_back("content-type", content_type);
    return r;
}

RecordedRequest upload(const std::string& username, const std::string& type, const std::string& slot,
                       const std::string& bytes) {
    RecordedRequest r = request("POST", "/api/textures/upload", {}, "multipart/form-data; boundary=----orvalisform");
    r.form = {{"texture", bytes, "texture.png"}, {"username", username, ""}, {"type", type, ""}, {"slot", slot, ""}};
    return r;
}

json body_of(const Reply& reply) { return json::parse(reply.body); }

TEST(TextureService, UploadActivateListServeAndDelete) {
    TextureService service;
    const std::string skin = png(64, 64);
    ASSERT_EQ(service.handle(upload("Steve_1", "skin", "2", skin)).status, 200);
    ASSERT_EQ(service.handle(upload("Steve_1", "cape", "1", png(64, 32))).status, 200);
    EXPECT_EQ(body_of(service.handle(request("GET", "/api/textures/Steve_1"))),
              json::parse(R"({"skins":[{"slot":2,"isActive":false}],"capes":[{"slot":1,"isActive":false}]})"));

    auto activate = [&](const std::string& type, int slot) {
        return service.handle(request("POST", "/api/textures/activate",
                                      json{{"username", "Steve_1"}, {"type", type}, {"slot", slot}}.dump(),
                                      "application/json"));
    };
    ASSERT_EQ(service.handle(upload("Steve_1", "skin", "3", skin)).status, 200);
    EXPECT_EQ(activate("skin", 2).status, 200);
    EXPECT_EQ(activate("skin", 3).status, 200);
    EXPECT_EQ(activate("skin", 1).status, 404);
    EXPECT_EQ(body_of(service.handle(request("GET", "/api/textures/Steve_1")))["skins"],
              json::parse(R"([{"slot":2,"isActive":false},{"slot":3,"isActive":true}])"));

    // The picture is served under the user name that itself holds "_".
    Reply picture = service.handle(request("GET", "/textures/storage/Steve_1_skin_2.png"));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.content_type, "image/png");
    EXPECT_EQ(picture.body, skin);
    EXPECT_EQ(service.handle(request("GET", "/textures/storage/Steve_1_skin_1.png")).status, 404);

    EXPECT_EQ(service.handle(request("DELETE", "/api/textures/Steve_1/skin/2")).status, 200);
    EXPECT_EQ(service.handle(request("DELETE", "/api/textures/Steve_1/skin/2")).status, 404);
    EXPECT_EQ(service.handle(request("GET", "/textures/storage/Steve_1_skin_2.png")).status, 404);
    EXPECT_EQ(service.stored(), 2u);
}

TEST(TextureService, RefusesWhatTheServiceDoesNotAccept) {
    struct Case {
        const char* name;
        std::string type, slot, bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"too large", "skin", "1", png(64, 64, TextureService::kMaxBytes + 1), "File too large: maximum size is 10 KB"},
        {"not png", "skin", "1", std::string(100, 'x'), "Only PNG images are accepted"},
        {"skin size", "skin", "1", png(64, 32), "Skin must be 64x64 pixels"},
        {"cape size", "cape", "1", png(64, 64), "Cape must be 64x32 pixels"},
        {"slot 4", "skin", "4", png(64, 64), "Missing username, type, slot or texture"},
        {"type", "hat", "1", png(64, 64), "Missing username, type, slot or texture"},
    };
    TextureService service;
    for (const auto& c : cases) {
        Reply reply = service.handle(upload("Alex", c.type, c.slot, c.bytes));
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(body_of(reply)["message"], c.message) << c.name;
    }
    EXPECT_EQ(service.handle(upload("Alex", "skin", "1", png(64, 64, TextureService::kMaxBytes))).status, 200);
    EXPECT_EQ(service.stored(), 1u);
    EXPECT_EQ(service.handle(request("POST", "/api/textures/upload", "plain", "text/plain")).status, 400);
    EXPECT_EQ(service.handle(request("POST", "/api/textures/activate", "{", "application/json")).status, 400);
    EXPECT_EQ(service.handle(request("DELETE", "/api/textures/Alex/skin/x")).status, 400);
}

TEST(TextureService, AnswersThePagesCrossOriginCalls) {
    TextureService service;
    Reply preflight = service.handle(request("OPTIONS", "/api/textures/activate"));
    EXPECT_EQ(preflight.status, 204);
    bool allows = false;
    for (const auto& [name, value] : preflight.headers) allows |= name == "Access-Control-Allow-Origin" && value == "*";
    EXPECT_TRUE(allows);
    EXPECT_EQ(service.handle(request("POST", "/api/register/Steve")).status, 200);
    EXPECT_EQ(service.handle(request("POST", "/api/orvalis/ping", R"({"username":"Steve"})")).status, 200);
}

// The page posts a browser's multipart form; the server takes it apart
// before the service sees it.
TEST(TextureService, TakesAnUploadThroughTheServer) {
    FixtureServer server;
    TextureService service;
    service.install(server);
    httplib::Client client("127.0.0.1", server.port());
    const std::string skin = png(64, 64);
    const httplib::MultipartFormDataItems items = {
        {"texture", skin, "texture.png", "image/png"},
        {"username", "Crimson", "", ""},
        {"type", "skin", "", ""},
        {"slot", "1", "", ""},
    };
    auto answer = client.Post("/api/textures/upload", items);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    auto picture = client.Get("/textures/storage/Crimson_skin_1.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->body, skin);
}

}  // namespace
}  // namespace orvalis::testing
