#include "platform/os_version.hpp"

#include <gtest/gtest.h>

namespace orvalis::platform {
namespace {

TEST(MacosVersionText, FromSwVersOutput) {
    struct Case {
        std::optional<std::string> output;
        std::string expected;
    };
    const Case cases[] = {
        {"14.4.1\n", "macOS 14.4.1"},
        {"  13.6 \r\n", "macOS 13.6"},
        {"", "macOS "},
        {std::nullopt, "macOS"},           // sw_vers missing or not started
        {"14.\xff\n", "macOS"},             // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(macos_version_text(c.output), c.expected) << c.output.value_or("<none>");
}

TEST(LinuxVersionText, FromOsRelease) {
    struct Case {
        std::optional<std::string> text;
        std::string expected;
    };
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
        {"# comment\nNAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"PRETTY_NAME=\"\"\nNAME=Alpine\nVERSION_ID=3.20.1", "Alpine 3.20.1"},
        {"", "Linux"},
        {std::nullopt, "Linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(linux_version_text(c.text), c.expected) << c.text.value_or("<none>");
}

TEST(OsVersion, NamesTheRunningSystem) {
    auto text = os_version();
    EXPECT_FALSE(text.empty());
#if defined(__APPLE__)
    EXPECT_EQ(text.rfind("macOS", 0), 0u) << text;
#endif
}

TEST(CaptureProgramOutput, AnswersStandardOutputWhateverTheExitStatus) {
    auto echoed = capture_program_output("/bin/echo", {" 14.2 ", "x"});
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(*echoed, " 14.2  x\n");

    // A failing program still answers what it wrote; its stderr is dropped.
    auto failing = capture_program_output("/bin/sh", {"-c", "printf out; echo err >&2; exit 3"});
    ASSERT_TRUE(failing.has_value());
    EXPECT_EQ(*failing, "out");

    EXPECT_FALSE(capture_program_output("/no/such/program", {}).has_value());
}

}  // namespace
}  // namespace orvalis::platform
