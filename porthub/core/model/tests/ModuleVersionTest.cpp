/*
 * Checks that a version reader which finds no version, because the file is plain text or does not
 * exist, reports failure from Open and still answers queries with its defaults.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "porthub/core/model/ModuleVersion.h"
#include "tests/support/TestSupport.h"

using namespace qvporthub;

TEST(ModuleVersion, FileWithoutVersion)
{
    qvtest::TempDir dir;
    std::ofstream(dir.path() / "plain.bin", std::ios::binary) << "not an executable";
    CModuleVersion version;
    EXPECT_EQ("", version.GetValue("FileVersion"));   // before any Open
    EXPECT_FALSE(version.Open(dir.path() / "plain.bin"));
    EXPECT_FALSE(version.Open(dir.path() / "missing.bin"));
    EXPECT_EQ(1252, version.m_wCodePage);
    EXPECT_EQ(0u, version.m_dwSignature);
    EXPECT_EQ("", version.GetValue("FileVersion"));
}
