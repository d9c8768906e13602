// The command line every program reads the same way: options anywhere before "--", Qt's own
// set aside for Qt, the arguments that are not options only where the program takes a launch
// line; an unknown option, a long option with one dash, an option without its value (Qt's
// too), a stray word and a program folder that is not there are refused, with the reason.
#include "common/ui/ProgramArgs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string CheckSmall(const std::string& value)
{
    return value.size() <= 2 ? std::string() : "needs at most two characters";
}

struct TForms {
    bool appDir = true;
    bool launchLine = true;
};

qvui::TProgramArgs Parse(std::vector<std::string> words, TForms f = {})
{
    words.insert(words.begin(), "prog");
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    const qvui::TCommandLine forms{.program = "prog",
                                   .usage = "",
                                   .appDir = f.appDir,
                                   .valueOptions = {{.name = "--port"}, {.name = "--small", .check = CheckSmall}},
                                   .launchLine = f.launchLine};
    return qvui::ParseProgramArgs(static_cast<int>(argv.size()), argv.data(), forms);
}

} // namespace

TEST(ProgramArgs, OptionsAnywhereAndTheLaunchLineKeptByteForByte)
{
    qvtest::TempDir temp;
    const std::string a = temp.path().string();
    const std::string b = (temp.path() / "b").string();
    fs::create_directories(b);
    // A launch line the console writes in GBK ("用户" as the account).
    const std::string gbk = " 1;127.0.0.1;6181;6180;Root;\xd3\xc3\xbb\xa7;pw;0;SN";
    using Options = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::vector<std::string> argv;
        std::optional<fs::path> appDir;
        Options options;
        std::vector<std::string> rest;
        bool help = false;
        bool version = false;
        std::vector<std::string> qt = {};   // Qt's options with their values
    } cases[] = {
        {{}, std::nullopt, {}, {}},
        // The console's launch line of the port-mapping program, before or after the folder.
        {{"--appdir", a, gbk}, fs::path(a), {}, {gbk}},
        {{gbk, "--appdir", a}, fs::path(a), {}, {gbk}},
        {{"--appdir=" + a, "--port", "5", "--port=6", "x", "y z"}, fs::path(a), {{"--port", "5"}, {"--port", "6"}},
         {"x", "y z"}},
        {{"--appdir", a, "--appdir", b}, fs::path(b), {}, {}},
        // After "--" nothing is an option.
        {{"--port", "1", "--", "--bogus", "-x", "--help"}, std::nullopt, {{"--port", "1"}}, {"--bogus", "-x", "--help"}},
        {{"--appdir", "."}, fs::absolute("."), {}, {}},
        {{"--appdir", a, "--version"}, fs::path(a), {}, {}, false, true},
        {{"-h"}, std::nullopt, {}, {}, true},
        {{"--port=-1", "--help"}, std::nullopt, {{"--port", "-1"}}, {}, true},
        // Qt's own options, with one dash or two, go to Qt with their values wherever they stand
        // before "--"; after it they are words of the launch line, which Qt never sees.
        {{"-platform", "offscreen", "--version"}, std::nullopt, {}, {}, false, true, {"-platform", "offscreen"}},
        {{"--platform", "offscreen", "x", "-reverse"}, std::nullopt, {}, {"x"}, false, false,
         {"--platform", "offscreen", "-reverse"}},
        {{"-style=fusion", "--stylesheet", "a.qss", "-session", "1_2", "-display", ":1"}, std::nullopt, {}, {}, false,
         false, {"-style=fusion", "--stylesheet", "a.qss", "-session", "1_2", "-display", ":1"}},
        // A window geometry may begin with a sign.
        {{"-qwindowgeometry", "-0-0", "-geometry", "+10+20", "-widgetcount"}, std::nullopt, {}, {}, false, false,
         {"-qwindowgeometry", "-0-0", "-geometry", "+10+20", "-widgetcount"}},
        {{"--", "-platform", "x"}, std::nullopt, {}, {"-platform", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        const qvui::TProgramArgs args = Parse(c.argv);
        EXPECT_EQ(args.error, "");
        EXPECT_EQ(args.appDir, c.appDir);
        EXPECT_EQ(args.options, c.options);
        EXPECT_EQ(args.rest, c.rest);
        EXPECT_EQ(args.help, c.help);
        EXPECT_EQ(args.version, c.version);
        EXPECT_EQ(args.qtArgs, c.qt);
    }
}

TEST(ProgramArgs, RefusalsSayWhy)
{
    qvtest::TempDir temp;
    const fs::path missing = temp.path() / "missing" / "x";
    const fs::path file = temp.path() / "file";
    std::ofstream(file) << "x";
    const TForms noLine{true, false};
    const struct {
        std::vector<std::string> argv;
        std::string error;
        TForms forms = {};
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--port", "1", "--bogus=1", "x"}, "unknown option --bogus"},
        {{"x", "--bogus"}, "unknown option --bogus"},
        {{"--version", "--bogus"}, "unknown option --bogus"},
        {{"--appdir", temp.path().string()}, "unknown option --appdir", {false, false}},
        {{"-appdir", temp.path().string()}, "unknown option -appdir (the options are written with two dashes)"},
        {{"x", "-help"}, "unknown option -help (the options are written with two dashes)"},
        {{"-x"}, "unknown option -x (the options are written with two dashes)"},
        {{"--appdir"}, "--appdir needs a folder"},
        {{"--appdir="}, "--appdir needs a folder"},
        {{"--appdir", "--help"}, "--appdir needs a folder"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "-1"}, "--port needs a value"},
        {{"--port="}, "--port needs a value"},
        {{"--small", "abc"}, "--small needs at most two characters"},
        {{"--version=1"}, "Unexpected value after '--version'."},
        {{"stray"}, "unexpected argument \"stray\" (the program takes only options)", noLine},
        {{"--appdir", missing.string(), "--", "x"}, "unexpected argument \"x\" (the program takes only options)", noLine},
        {{"--appdir", missing.string()}, "the program folder " + missing.string() + " does not exist"},
        {{"--appdir", file.string(), "1;a"}, "the program folder " + file.string() + " is not a folder"},
        // Qt's options without their values, which Qt would skip or take from the next option.
        {{"-platform"}, "-platform needs a value"},
        {{"--version", "--platform"}, "--platform needs a value"},
        {{"-display", "--help"}, "-display needs a value"},
        {{"-style="}, "-style needs a value"},
        {{"-session", ""}, "-session needs a value"},
        {{"-qwindowgeometry"}, "-qwindowgeometry needs a value"},
        {{"-platform=offscreen"}, "unknown option -platform=offscreen (the options are written with two dashes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        EXPECT_EQ(Parse(c.argv, c.forms).error, c.error);
    }
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}
