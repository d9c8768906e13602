#pragma once
// The files of the build a test uses (the programs it starts, the libraries it loads, its own
// folder) are named relative to the build folder and found at run time from where the test
// executable is, so the test files compile to the same command in every build folder: the
// sanitizer build takes their objects from the compiler cache (cmake/QvHelpers.cmake,
// qv_test_built).

namespace qvtest {

// The file or folder at `relative` in the build folder this test executable belongs to (the
// nearest folder above it that holds CMakeCache.txt). The text lives as long as the process.
const char* BuiltFile(const char* relative);

} // namespace qvtest
