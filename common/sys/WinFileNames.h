#pragma once
// The one table from the Windows file names the programs use to ours: "X.exe" is the
// executable "X", "X.dll" the shared library "X.so" (the suffix in any letter case);
// other names stay as they are. Paths use '/'.
#include <filesystem>
#include <string>
#include <string_view>

namespace qvsys {

// File name only: "Patcher.EXE" -> "Patcher", "QVAccounts.dll" -> "QVAccounts.so".
std::string NativeFileName(std::string_view windowsName);

// A whole Windows path: '\\' becomes '/', and the last component goes through
// NativeFileName. The text is UTF-8 (convert program text from GBK first).
std::filesystem::path NativePath(std::string_view windowsPath);

// True when the name ends in ".exe" or ".dll" in any letter case.
bool IsWindowsExeName(std::string_view name);
bool IsWindowsDllName(std::string_view name);

} // namespace qvsys
