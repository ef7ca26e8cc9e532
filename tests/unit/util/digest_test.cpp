#include "util/digest.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace orvalis::digest {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(DigestTest, KnownDigestsOfShortTexts) {
    struct Case {
        Algorithm algorithm;
        std::string input;
        std::string hex;
    };
    const Case cases[] = {
        {Algorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {Algorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Algorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Algorithm::Sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
         "a9ac94fa54ca49f"},
        {Algorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex_digest(c.algorithm, c.input), c.hex) << c.input;
        EXPECT_EQ(hex_length(c.algorithm), c.hex.size());
    }
}

TEST(DigestTest, FeedingPieceByPieceEqualsOneShotAndTheHasherStartsOverAfterFinishing) {
    std::string data;
    for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 31 + 7));
    Hasher hasher(Algorithm::Sha1);
    for (std::size_t at = 0; at < data.size(); at += 4093) hasher.update(std::string_view(data).substr(at, 4093));
    EXPECT_EQ(hasher.finish_hex(), hex_digest(Algorithm::Sha1, data));
    hasher.update("abc");
    EXPECT_EQ(hasher.finish_hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(DigestTest, FileHashesMatchWhateverThePieceSize) {
    TempDir dir;
    std::string data(70000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    write_file(dir / "f.bin", data);
    for (std::size_t piece : {std::size_t{1}, std::size_t{8192}, std::size_t{65536}, std::size_t{70000},
                              std::size_t{1 << 20}}) {
        auto hash = hash_file(dir / "f.bin", Algorithm::Sha256, piece);
        ASSERT_TRUE(hash.ok()) << piece;
        EXPECT_EQ(hash.hex, hex_digest(Algorithm::Sha256, data)) << piece;
    }
}

TEST(DigestTest, FileHashFailuresSayWhetherOpeningOrReadingFailed) {
    TempDir dir;
    auto missing = hash_file(dir / "missing", Algorithm::Sha1);
    EXPECT_EQ(missing.failed_at, FileHash::Stage::Open);
    EXPECT_EQ(io_error_text(missing.error), "No such file or directory (os error 2)");
    EXPECT_TRUE(missing.hex.empty());

    auto folder = hash_file(dir.path(), Algorithm::Sha1);
    EXPECT_EQ(folder.failed_at, FileHash::Stage::Read);
    EXPECT_EQ(io_error_text(folder.error), "Is a directory (os error 21)");
}

TEST(DigestTest, HexTextsCompareWithoutRegardToCase) {
    EXPECT_TRUE(hex_equal("A9993E36", "a9993e36"));
    EXPECT_FALSE(hex_equal("a9993e36", "a9993e37"));
    EXPECT_FALSE(hex_equal("a9993e36", "a9993e3"));
    EXPECT_EQ(to_lower_ascii("AbC\xc3\x89"), "abc\xc3\x89");
}

}  // namespace
}  // namespace orvalis::digest
