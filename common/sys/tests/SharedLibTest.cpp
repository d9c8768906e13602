/*
 * Loads a real library and several unusable files through CSharedLib and checks what the object
 * reports afterwards. After a successful Load, exports are looked up by name; a failed step gives
 * false or null and leaves a text that names the symbol or file concerned.
 */
#include "common/sys/SharedLib.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using qvsys::CSharedLib;

// zlib is always there (the build links it); its exports stand in for a plug-in's.
TEST(SharedLib, LoadsAndFindsAnExport)
{
    CSharedLib lib;
    ASSERT_TRUE(lib.Load("libz.so.1")) << lib.ErrorText();
    auto version = lib.Function<const char* (*)()>("zlibVersion");
    ASSERT_NE(version, nullptr) << lib.ErrorText();
    EXPECT_EQ(version()[0], '1');

    // The move hands the library over, so exactly one of the two objects still counts as loaded.
    CSharedLib moved(std::move(lib));
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
}

TEST(SharedLib, MissingExportIsAClearError)
{
    CSharedLib lib;
    ASSERT_TRUE(lib.Load("libz.so.1"));
    EXPECT_EQ(lib.Symbol("QVNoSuchExport"), nullptr);
    EXPECT_NE(lib.ErrorText().find("QVNoSuchExport"), std::string::npos) << lib.ErrorText();
}

TEST(SharedLib, UnloadableFilesAreClearErrors)
{
    qvtest::TempDir dir;
    std::filesystem::path garbage = dir.path() / "Broken.so";
    std::ofstream(garbage) << "not a library";

    for (const std::filesystem::path& file :
         {dir.path() / "Missing.so", garbage, std::filesystem::path()}) {
        CSharedLib lib;
        EXPECT_FALSE(lib.Load(file));
        EXPECT_FALSE(lib.IsLoaded());
        EXPECT_FALSE(lib.ErrorText().empty());
        // An empty path has no name to look for, so only a non-empty text is required there.
        if (!file.empty()) {
            EXPECT_NE(lib.ErrorText().find(file.string()), std::string::npos) << lib.ErrorText();
        }
        EXPECT_EQ(lib.Symbol("zlibVersion"), nullptr);
    }
}
