#include "file_dialog.hpp"

#include <gtest/gtest.h>

namespace orvalis::shell {
namespace {

TEST(FileDialogFilters, BecomeQtNameFilters) {
    struct Case {
        std::vector<FileFilter> filters;
        QStringList expected;
    };
    const Case cases[] = {
        {{{"Java", {"exe"}}}, {"Java (*.exe)"}},
        {{{"Mods", {"jar", "zip"}}, {"All files", {"*"}}}, {"Mods (*.jar *.zip)", "All files (*)"}},
        // Characters that would end or split a filter are dropped.
        {{{"Odd (name); x", {"j(a)r", "t a;r"}}}, {"Odd name x (*.jar *.tar)"}},
        {{{"Nothing", {}}, {"Blank", {" "}}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(name_filters(c.filters), c.expected) << c.expected.join('|').toStdString();
}

TEST(FileDialogOptions, ReadFromThePageOrRefused) {
    auto full = read_open_dialog_options(Json::parse(R"({"title":"Pick","directory":false,"multiple":true,
        "defaultPath":"/home","filters":[{"name":"Jar","extensions":["jar"]}]})"));
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->title, "Pick");
    EXPECT_TRUE(full->multiple);
    EXPECT_EQ(full->default_path, "/home");
    ASSERT_EQ(full->filters.size(), 1u);
    EXPECT_EQ(full->filters[0].name, "Jar");

    for (const char* defaults : {"null", "{}", R"({"title":null,"filters":null})"}) {
        auto read = read_open_dialog_options(Json::parse(defaults));
        ASSERT_TRUE(read.ok()) << defaults;
        EXPECT_TRUE(read->title.isEmpty());
        EXPECT_FALSE(read->directory || read->multiple);
        EXPECT_TRUE(read->filters.empty());
    }

    struct Refused {
        const char* json;
        const char* message;
    };
    const Refused refused[] = {
        {R"("x")", "Invalid dialog options: expected an object"},
        {R"({"title":5})", "Invalid dialog option title: expected a string"},
        {R"({"multiple":"yes"})", "Invalid dialog option multiple: expected a boolean"},
        {R"({"directory":1})", "Invalid dialog option directory: expected a boolean"},
        {R"({"filters":[{"name":"x"}]})", "Invalid dialog option filters: expected {name, extensions}"},
        {R"({"filters":[{"name":"x","extensions":[1]}]})", "Invalid dialog option filters: extensions must be strings"},
    };
    for (const auto& r : refused) {
        auto read = read_open_dialog_options(Json::parse(r.json));
        ASSERT_FALSE(read.ok()) << r.json;
        EXPECT_EQ(read.error(), r.message);
    }
}

}  // namespace
}  // namespace orvalis::shell
