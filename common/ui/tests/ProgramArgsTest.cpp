// The command line every program reads the same way: its options first, then the rest (the
// port-mapping program's launch line); an unknown "--name" option, an option without its value
// and a program folder that is not there are refused, with the reason.
#include "common/ui/ProgramArgs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

qvui::TProgramArgs Parse(std::vector<std::string> words, bool appDir = true)
{
    words.insert(words.begin(), "prog");
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    return qvui::ParseProgramArgs(static_cast<int>(argv.size()), argv.data(), {"prog", "", appDir, {"--port"}});
}

} // namespace

TEST(ProgramArgs, OptionsComeFirstAndTheRestIsKeptAsItWas)
{
    qvtest::TempDir temp;
    const std::string a = temp.path().string();
    const std::string b = (temp.path() / "b").string();
    fs::create_directories(b);
    using Options = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::vector<std::string> argv;
        std::optional<fs::path> appDir;
        Options options;
        std::vector<std::string> rest;
    } cases[] = {
        {{}, std::nullopt, {}, {}},
        // The console's launch line of the port-mapping program, after the folder.
        {{"--appdir", a, " 1;127.0.0.1;6181;6180;Root;admin;pw;0;SN"}, fs::path(a), {},
         {" 1;127.0.0.1;6181;6180;Root;admin;pw;0;SN"}},
        {{"--appdir=" + a, "--port", "5", "--port=6", "x"}, fs::path(a), {{"--port", "5"}, {"--port", "6"}}, {"x"}},
        {{"--appdir", a, "--appdir", b}, fs::path(b), {}, {}},
        // The rest begins at the first other argument, or after "--": what follows is not an option.
        {{"1;a;b c", "--bogus", "--appdir"}, std::nullopt, {}, {"1;a;b c", "--bogus", "--appdir"}},
        {{"--port", "--", "--", "--bogus"}, std::nullopt, {{"--port", "--"}}, {"--bogus"}},
        {{"-x", "--bogus"}, std::nullopt, {}, {"-x", "--bogus"}},
        {{"--appdir", "."}, fs::absolute("."), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        const qvui::TProgramArgs args = Parse(c.argv);
        EXPECT_EQ(args.error, "");
        EXPECT_EQ(args.appDir, c.appDir);
        EXPECT_EQ(args.options, c.options);
        EXPECT_EQ(args.rest, c.rest);
    }
}

TEST(ProgramArgs, RefusalsSayWhy)
{
    qvtest::TempDir temp;
    const fs::path missing = temp.path() / "missing" / "x";
    const fs::path file = temp.path() / "file";
    std::ofstream(file) << "x";
    const struct {
        std::vector<std::string> argv;
        std::string error;
        bool appDir = true;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--port", "1", "--bogus=1", "x"}, "unknown option --bogus"},
        {{"--appdir", temp.path().string()}, "unknown option --appdir", false},
        {{"--appdir"}, "--appdir needs a folder"},
        {{"--appdir="}, "--appdir needs a folder"},
        {{"--port"}, "--port needs a value"},
        {{"--appdir", missing.string()}, "the program folder " + missing.string() + " does not exist"},
        {{"--appdir", file.string(), "1;a"}, "the program folder " + file.string() + " is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        EXPECT_EQ(Parse(c.argv, c.appDir).error, c.error);
    }
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}
