#include "patcher/core/ModulePackage.h"

#include "common/sys/PlainName.h"
#include "common/sys/ReplaceFile.h"
#include "common/sys/WinFileNames.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "common/wire/Crypto.h"
#include "common/wire/ZStream.h"

#include <zlib.h>

#include <cstring>
#include <fstream>

namespace qvpatcher {

namespace fs = std::filesystem;

namespace {

// What the verification common to check and install leaves behind.
struct VerifiedPackage {
    std::string bytes;      // the whole file
    std::string check;      // MD5 text
    std::string version;    // string 4
    std::uint32_t rawLength = 0;
    std::uint32_t packedLength = 0;
    int packedOffset = 0;   // where the zlib stream starts
    bool headerWhole = false;
};

int Verify(const PatcherFolders& folders, const CQVModule& module, VerifiedPackage& pkg, std::string& message)
{
    const auto path = CachedPackagePath(folders, module);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) {
        message = "缓存文件不存在!";
        return -1;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        message = "缓存文件打开失败! Code=-1";
        return -2;
    }
    const auto size = fs::file_size(*path, ec);
    if (ec || size < kPackageMinSize) {
        message = "缓存文件打开失败! Code=-2";
        return -3;
    }
    if (size > kPackageMaxSize) {
        message = "缓存文件打开失败! Code=-1";
        return -2;
    }
    pkg.bytes.resize(size);
    if (!in.read(pkg.bytes.data(), static_cast<std::streamsize>(size))) {
        message = "缓存文件打开失败! Code=-1";
        return -2;
    }
    const std::size_t body = size - 16;
    const auto digest = qvwire::Md5(pkg.bytes.data(), body);
    if (std::memcmp(digest.data(), pkg.bytes.data() + body, 16) != 0) {
        message = "缓存文件校验失败!";
        return -4;
    }
    pkg.check = PackageCheckText(digest.data());

    // Everything before the trailer; a field crossing it reads as 0 or empty.
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, pkg.bytes.data(), static_cast<int>(body));
    std::uint32_t skip = 0;
    std::string text;
    ar.ReadUInt32(skip);
    for (int i = 1; i <= 5; ++i) {
        ar.ReadString(text);
        if (i == 4)
            pkg.version = text;
    }
    ar.ReadUInt32(skip);
    ar.ReadUInt32(skip);
    ar.ReadUInt32(pkg.rawLength);
    ar.ReadUInt32(pkg.packedLength);
    pkg.packedOffset = ar.Position();
    pkg.headerWhole = !ar.HasReadFailure();
    return 0;
}

} // namespace

std::optional<std::string> PackageFileName(const CQVModule& module)
{
    if (!IsPlainModuleName(module.m_strName))
        return std::nullopt;
    return std::to_string(module.m_nKind) + "_" + module.m_strName + ".bin";
}

std::optional<fs::path> CachedPackagePath(const PatcherFolders& folders, const CQVModule& module)
{
    const auto name = PackageFileName(module);
    if (!name)
        return std::nullopt;
    return qvsys::JoinPlainGbkName(folders.cacheDir, *name);
}

std::string PackageCheckText(const std::uint8_t digest[16])
{
    return qvwire::HexUpper(digest, 16);
}

int CheckCachedPackage(const PatcherFolders& folders, const CQVModule& module, std::string& message)
{
    VerifiedPackage pkg;
    if (const int rc = Verify(folders, module, pkg, message); rc != 0)
        return rc;
    const bool same = qvtext::CompareNoCase(pkg.version.c_str(), module.m_strCCVer.c_str()) == 0 &&
                      qvtext::CompareNoCase(pkg.check.c_str(), module.m_strCCCheck.c_str()) == 0 &&
                      pkg.bytes.size() == static_cast<std::uint32_t>(module.m_nCCFLen);
    return same ? 0 : -9;
}

int InstallCachedPackage(const PatcherFolders& folders, CQVModule& module, std::string& message)
{
    VerifiedPackage pkg;
    if (const int rc = Verify(folders, module, pkg, message); rc != 0)
        return rc;
    // The lengths are bounded by the bytes present before the trailer and by a cap.
    const std::size_t available = pkg.bytes.size() - 16 - static_cast<std::size_t>(pkg.packedOffset);
    std::string payload;
    if (!pkg.headerWhole || pkg.packedLength > available || pkg.rawLength > kPackageMaxSize ||
        qvwire::ZInflate(pkg.bytes.data() + pkg.packedOffset, pkg.packedLength,
                         static_cast<std::size_t>(pkg.rawLength) + 32, payload) != Z_OK) {
        message = "缓存文件解压失败!";
        return -9;
    }
    pkg.bytes.clear();
    pkg.bytes.shrink_to_fit();

    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, payload.data(), static_cast<int>(payload.size()));
    std::uint32_t skip = 0, count = 0;
    ar.ReadUInt32(skip);
    ar.ReadUInt32(count);
    int result = 0;
    // Each entry takes at least its flag word: more entries than words cannot be there.
    for (std::uint32_t i = 0; i < count && ar.Remaining() >= 4; ++i) {
        fs::path target;
        if (WritePackageEntry(ar, folders, module, target) != 0)
            result = -1;
    }
    if (ar.HasReadFailure())
        result = -1; // an entry promised more than the payload holds
    if (result == 0)
        module.m_strLVer = pkg.version;
    return result;
}

int WritePackageEntry(qvwire::CBinArchive& ar, const PatcherFolders& folders, const CQVModule& module,
                      fs::path& target)
{
    std::uint32_t flag = 0;
    if (ar.Remaining() < 4)
        return 0;
    ar.ReadUInt32(flag);
    if (flag == 0)
        return 0;
    std::string folder, name;
    std::uint32_t skip = 0, size = 0;
    ar.ReadString(folder);
    ar.ReadString(name);
    ar.ReadUInt32(skip);
    ar.ReadUInt32(skip);
    ar.ReadUInt32(size);
    if (ar.HasReadFailure() || size > static_cast<std::uint32_t>(ar.Remaining())) {
        // No byte beyond the payload is read or written.
        ar.MarkReadFailure();
        ar.Skip(ar.Remaining());
        return -1;
    }
    const char* content = reinterpret_cast<const char*>(ar.Buffer()) + ar.Position();
    ar.Skip(static_cast<int>(size));

    // A kind-1 package stages the updater's own files for the console to put in place.
    const bool isLink = qvtext::CompareNoCase(name.c_str(), "QVPatcherLink.dll") == 0;
    const bool staged = module.m_nKind == 1 && (isLink || qvtext::CompareNoCase(name.c_str(), "QVPatcher.exe") == 0);
    if (staged)
        folder = kStagingFolder;
    const auto dir = JoinRelativeGbkPath(folders.appDir, folder);
    if (!dir)
        return -1;
    const auto file = qvsys::JoinPlainGbkName(*dir, name);
    if (!file)
        return -1;
    // Windows names of the package ("X.exe", "X.dll") become ours ("X", "X.so").
    target = *dir / qvsys::NativeFileName(staged ? (isLink ? "QVPatcherLink.dll" : "QVPatcher.exe")
                                                 : file->filename().string());
    if (!CreateFolderTree(*dir))
        return -1;
    return qvsys::ReplaceFileContents(target, content, size) ? 0 : -1;
}

bool CreateFolderTree(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

} // namespace qvpatcher
