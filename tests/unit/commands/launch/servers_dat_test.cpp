#include "commands/launch/servers_dat.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "hostile_files.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands::launcher {
namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "\xC2\xA7" "6\xE2\x98\x85 \xC2\xA7" "f";

std::vector<ServerEntry> entries_in(const std::filesystem::path& dir) {
    auto list = read_server_list(testing::read_file(dir / "servers.dat"));
    EXPECT_TRUE(list) << list.error();
    return list ? *list : std::vector<ServerEntry>{};
}

std::vector<std::string> names(const std::vector<ServerEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name + "|" + e.ip);
    return out;
}

TEST(ServersDat, FreshFileHoldsTheFirstTwoPartnersInTheExactLayout) {
    testing::TempDir dir;
    testing::LogCapture log;
    write_partner_servers(dir.path(), {{"Alpha", "a.example", 25565}, {"Beta", "b.example", 25566}, {"Gamma", "c", 1}});
    std::string bytes = testing::read_file(dir / "servers.dat");
    std::string expected = std::string("\x0A\x00\x00\x09\x00\x07servers\x0A\x00\x00\x00\x02", 18);
    auto entry = [](const std::string& name, const std::string& ip) {
        std::string e;
        e += std::string("\x08\x00\x04name", 7);
        e += static_cast<char>(name.size() >> 8);
        e += static_cast<char>(name.size() & 0xFF);
        e += name;
        e += std::string("\x08\x00\x02ip", 5);
        e += static_cast<char>(ip.size() >> 8);
        e += static_cast<char>(ip.size() & 0xFF);
        e += ip;
        e += '\0';
        return e;
    };
    expected += entry(kPrefix + "Alpha", "a.example") + entry(kPrefix + "Beta", "b.example:25566");
    expected += '\0';
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(log.has("Wrote 2 servers to servers.dat (2 partners, 0 existing)"));
}

TEST(ServersDat, RelaunchReplacesPartnersAndKeepsUserEntriesAndTheirExtraKeys) {
    testing::TempDir dir;
    std::vector<ServerEntry> user = {{"Mine", "mine.example", {}}, {"Alpha", "not-a-partner", {}}, {"Other", "o", {}}};
    user[0].extra.emplace_back("icon", nbt::Tag::string("iVBOR"));
    testing::write_file(dir / "servers.dat", write_server_list(user).value());
    testing::LogCapture log;
    write_partner_servers(dir.path(), {{"Alpha", "a", 25565}});
    write_partner_servers(dir.path(), {{"Alpha", "a", 25565}});
    auto entries = entries_in(dir.path());
    EXPECT_EQ(names(entries), (std::vector<std::string>{kPrefix + "Alpha|a", "Mine|mine.example",
                                                        "Alpha|not-a-partner", "Other|o"}));
    ASSERT_EQ(entries[1].extra.size(), 1u);
    EXPECT_EQ(*entries[1].extra[0].second.as_string(), "iVBOR");
    EXPECT_TRUE(log.has("Wrote 4 servers to servers.dat (1 partner, 3 existing)"));
}

TEST(ServersDat, SupplementaryCharactersCountSixBytes) {
    testing::TempDir dir;
    write_partner_servers(dir.path(), {{"\xF0\x9F\x98\x80", "h", 25565}});
    std::string bytes = testing::read_file(dir / "servers.dat");
    // prefix (10 bytes) + the emoji as two 3-byte halves
    EXPECT_NE(bytes.find(std::string("\x00\x10", 2) + kPrefix + "\xED\xA0\xBD\xED\xB8\x80"), std::string::npos);
    EXPECT_EQ(entries_in(dir.path())[0].name, kPrefix + "\xF0\x9F\x98\x80");
}

TEST(ServersDat, UnreadableFileIsLeftUntouched) {
    testing::TempDir dir;
    std::string damaged = "\x1F\x8B damaged";
    testing::write_file(dir / "servers.dat", damaged);
    testing::LogCapture log;
    write_partner_servers(dir.path(), {{"Alpha", "a", 25565}});
    EXPECT_EQ(testing::read_file(dir / "servers.dat"), damaged);
    EXPECT_TRUE(log.has("Existing servers.dat could not be read"));
}

// The game folder's "servers.dat" may be anything: the launch goes on at
// once, no outside list is copied in, and what stands there is left alone.
TEST(ServersDat, AHostileFileIsLeftAloneAndCopiesNothingIn) {
    for (const auto& hostile : testing::hostile_files()) {
        SCOPED_TRACE(hostile.name);
        testing::TempDir dir;
        fs::create_directories(dir / "outside");
        write_partner_servers(dir / "outside", {{"Private", "private.example", 25565}});
        const std::string outside_bytes = testing::read_file(dir / "outside" / "servers.dat");
        const auto file = dir / "game" / "servers.dat";
        fs::create_directories(file.parent_path());
        if (!hostile.make(file, dir / "outside" / "servers.dat")) continue;
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);
        testing::LogCapture log;
        ASSERT_TRUE(testing::reads_without_waiting(
            file, [&] { write_partner_servers(file.parent_path(), {{"Alpha", "a", 25565}}); }));
        EXPECT_TRUE(log.has("Existing servers.dat could not be read"));
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(testing::read_file(dir / "outside" / "servers.dat"), outside_bytes);
    }
}

TEST(ServersDat, EmptyPartnerListTouchesNothingAndMissingDirectoryIsLogged) {
    testing::TempDir dir;
    write_partner_servers(dir.path(), {});
    EXPECT_FALSE(std::filesystem::exists(dir / "servers.dat"));
    testing::LogCapture log;
    write_partner_servers(dir / "missing", {{"Alpha", "a", 25565}});
    EXPECT_TRUE(log.has("Failed to write servers.dat: "));
}

TEST(ServersDat, ReaderAcceptsListEntriesAndRefusesMalformedLists) {
    // An entry written as a list of two strings.
    nbt::List pair;
    pair.element_type = nbt::TagType::String;
    pair.items = {nbt::Tag::string("N"), nbt::Tag::string("I")};
    nbt::List servers;
    servers.element_type = nbt::TagType::List;
    servers.items = {nbt::Tag::list(pair)};
    nbt::Compound root;
    root.emplace_back("other", nbt::Tag::string("x"));
    root.emplace_back("servers", nbt::Tag::list(servers));
    auto bytes = nbt::write({"", nbt::Tag::compound(root)}).value();
    auto list = read_server_list(bytes);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(names(*list), std::vector<std::string>{"N|I"});

    nbt::Compound twice = root;
    twice.emplace_back("servers", nbt::Tag::list(servers));
    EXPECT_FALSE(read_server_list(nbt::write({"", nbt::Tag::compound(twice)}).value()));
    nbt::Compound none;
    EXPECT_FALSE(read_server_list(nbt::write({"", nbt::Tag::compound(none)}).value()));
    nbt::Compound no_ip;
    no_ip.emplace_back("name", nbt::Tag::string("n"));
    nbt::List bad;
    bad.element_type = nbt::TagType::Compound;
    bad.items = {nbt::Tag::compound(no_ip)};
    nbt::Compound root2;
    root2.emplace_back("servers", nbt::Tag::list(bad));
    EXPECT_FALSE(read_server_list(nbt::write({"", nbt::Tag::compound(root2)}).value()));
    nbt::Compound empty_list_root;
    empty_list_root.emplace_back("servers", nbt::Tag::list(nbt::List{}));
    EXPECT_TRUE(read_server_list(nbt::write({"", nbt::Tag::compound(empty_list_root)}).value()));
}

}  // namespace
}  // namespace orvalis::commands::launcher
