// The maker's web service as the launcher's page speaks to it, in memory on
// the fixture server: three skin and three cape slots per player, one of
// each active, the pictures served from the file host's texture paths, and
// the registration and ping calls. Uploads are checked the way the service
// announces: PNG, 64 x 64 skins and 64 x 32 capes, at most 10 KB.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "fixture_server.hpp"

namespace orvalis::testing {

class TextureService {
public:
    static constexpr std::size_t kMaxBytes = 10 * 1024;

    // Adds the API routes and the picture paths to `server` (which then is
    // both the web service and the file host).
    void install(FixtureServer& server);

    // One request to the service; what the routes call.
    Reply handle(const RecordedRequest& request);

    // How many textures are stored (for tests).
    std::size_t stored() const;

private:
    struct Texture {
        std::string bytes;
        bool active = false;
    };
    // key: username, type ("skin"/"cape"), slot
    using Key = std::tuple<std::string, std::string, int>;

    Reply list(const std::string& username) const;
    Reply upload(const RecordedRequest& request);
    Reply activate(const RecordedRequest& request);
    Reply remove(const std::string& username, const std::string& type, const std::string& slot);
    Reply picture(const std::string& name) const;

    mutable std::mutex mutex_;
    std::map<Key, Texture> textures_;
};

// Picks width and height out of a PNG header; false when `bytes` is not PNG.
bool png_size(const std::string& bytes, unsigned& width, unsigned& height);

}  // namespace orvalis::testing
