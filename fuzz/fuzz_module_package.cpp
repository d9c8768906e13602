// Module packages against arbitrary bytes (given a valid trailer, so the parsing behind it
// is reached): check and install never crash and never write outside the program folder.
#include "common/wire/Crypto.h"
#include "patcher/core/ModulePackage.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path root = fs::temp_directory_path() / ("qvfuzz-package-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    qvpatcher::PatcherFolders folders{root / "app", root / "app" / "QVStoreCache" / "ClientModules"};
    fs::create_directories(folders.cacheDir);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto digest = qvwire::Md5(bytes.data(), bytes.size());
    bytes.append(reinterpret_cast<const char*>(digest.data()), 16);
    qvpatcher::CQVModule module(static_cast<std::int32_t>(size & 3), "Fuzz");
    std::ofstream(*qvpatcher::CachedPackagePath(folders, module), std::ios::binary) << bytes;
    std::string message;
    qvpatcher::CheckCachedPackage(folders, module, message);
    qvpatcher::InstallCachedPackage(folders, module, message);
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename() != "app")
            std::abort();
    return 0;
}
