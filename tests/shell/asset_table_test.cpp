#include "asset_table.hpp"

#include <QByteArray>
#include <QCryptographicHash>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace orvalis::shell {
namespace {

std::string brotli(const std::string& body) {
    std::size_t size = BrotliEncoderMaxCompressedSize(body.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                      reinterpret_cast<const uint8_t*>(body.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

struct OwnedTable {
    std::vector<std::string> packed;
    std::vector<EmbeddedAsset> assets;
};

OwnedTable make_table(const std::vector<std::pair<std::string, std::string>>& files) {
    OwnedTable t;
    t.packed.reserve(files.size());
    for (const auto& [path, body] : files) t.packed.push_back(brotli(body));
    for (std::size_t i = 0; i < files.size(); ++i) {
        t.assets.push_back(EmbeddedAsset{files[i].first, "text/plain", t.packed[i], files[i].second.size()});
    }
    return t;
}

TEST(AssetTable, LooksUpExactPathsAndServesTheDocumentForTheRoot) {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"/index.html", "<html></html>"}, {"/assets/app.js", "console.log(1)"}, {"/Orvalis Logo.png", "png"}};
    OwnedTable table = make_table(files);
    struct Case {
        std::string request;
        const char* expected;  // path found, or null
    };
    const Case cases[] = {
        {"/index.html", "/index.html"},   {"/", "/index.html"},         {"", "/index.html"},
        {"/assets/app.js", "/assets/app.js"}, {"/Orvalis Logo.png", "/Orvalis Logo.png"},
        {"/assets/missing.js", nullptr},  {"/assets/", nullptr},        {"/ASSETS/app.js", nullptr},
        {"assets/app.js", nullptr},       {"/assets/../index.html", nullptr},
    };
    for (const auto& c : cases) {
        const EmbeddedAsset* found = find_asset(table.assets, c.request);
        if (c.expected) {
            ASSERT_NE(found, nullptr) << c.request;
            EXPECT_EQ(found->path, c.expected) << c.request;
        } else {
            EXPECT_EQ(found, nullptr) << c.request;
        }
    }
}

TEST(AssetTable, DecompressesBodiesAndRejectsDamagedOnes) {
    const std::string body(100000, 'x');
    OwnedTable table = make_table({{"/big.txt", body + "tail"}, {"/empty.txt", ""}});
    auto big = decompress(table.assets[0]);
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ(big.value(), body + "tail");
    auto empty = decompress(table.assets[1]);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), "");

    EmbeddedAsset wrong_size = table.assets[0];
    wrong_size.size += 1;
    EXPECT_FALSE(decompress(wrong_size).ok());

    std::string damaged = table.packed[0];
    damaged[damaged.size() / 2] ^= 0x5a;
    damaged.resize(damaged.size() - 3);
    EmbeddedAsset broken = table.assets[0];
    broken.brotli = damaged;
    auto result = decompress(broken);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Failed to decompress page file /big.txt");
}

TEST(EmbeddedPage, HoldsTheDocumentAndTheChannelScript) {
    auto table = embedded_assets();
    const EmbeddedAsset* index = find_asset(table, "/index.html");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->mime_type, "text/html");
    const EmbeddedAsset* channel = find_asset(table, "/qwebchannel.js");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->mime_type, "text/javascript");
    auto script = decompress(*channel);
    ASSERT_TRUE(script.ok());
    EXPECT_NE(script.value().find("QWebChannel"), std::string::npos);

    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.path < b.path; }));
}

TEST(EmbeddedPage, ScriptDigestsAreTheSha256OfEveryScript) {
    std::set<std::string> expected;
    for (const auto& asset : embedded_assets()) {
        auto body = decompress(asset);
        ASSERT_TRUE(body.ok()) << asset.path;
        EXPECT_EQ(body.value().size(), asset.size);
        if (asset.mime_type != "text/javascript") continue;
        QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(body.value()),
                                                     QCryptographicHash::Sha256)
                                .toBase64();
        expected.insert("sha256-" + digest.toStdString());
    }
    auto digests = embedded_script_digests();
    std::set<std::string> listed(digests.begin(), digests.end());
    EXPECT_EQ(listed.size(), digests.size()) << "no digest twice";
    EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace orvalis::shell
