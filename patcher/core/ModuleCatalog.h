#pragma once
// The updater's module catalogue: per client module what is installed, what package lies
// in the cache and what the store publishes; kept in "_modules.xml" of the cache folder
// and merged from the store's packed module list. Texts are GBK.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvpatcher {

using CatalogStamp = std::array<std::uint8_t, 16>;

struct CQVModule {
    CQVModule() = default;
    CQVModule(std::int32_t kind, std::string name) : m_nKind(kind), m_strName(std::move(name)) {}

    std::int32_t m_nKind = 0;       // 1 software module, 2 resource module
    std::string m_strName;
    std::string m_strDesc;
    std::string m_strFile;          // main file, relative to the program folder (store only)
    std::string m_strLVer;          // installed version
    std::string m_strCCVer;         // cached package: version, length, MD5 text
    std::int32_t m_nCCFLen = 0;
    std::string m_strCCCheck;
    std::string m_strPVer;          // published package: version, length, MD5 text
    std::int32_t m_nPFLen = 0;
    std::string m_strPCheck;

    bool IsPublished() const;
    bool IsUpdatable() const;
    bool NeedsDownload() const;
};

// "软件模块", "资源模块" or "未知".
std::string GetModuleKindName(std::int32_t kind);

// The "%d.%d.%d.%d" version of a file; false when it has none.
bool GetFileVersionText(const std::filesystem::path& file, std::string& text);

// A relative path from outside (a record's file, a package entry's folder): '/' and '\'
// both separate, each component must be a plain name (converted from GBK), no drive, no
// absolute path, no "..". Empty components are skipped. nullopt when the path would leave
// the folder or is not valid GBK; the folder itself for an empty path.
std::optional<std::filesystem::path> JoinRelativeGbkPath(const std::filesystem::path& folder,
                                                         std::string_view gbkPath);

// A module name from the store must be one plain name before it names a cache file or a URL.
bool IsPlainModuleName(std::string_view gbkName);

class TModuleCatalog {
public:
    static constexpr const char* kFileName = "_modules.xml";
    // Most entries a store list may bring; more are not read.
    static constexpr std::int32_t kMaxListEntries = 10000;

    TModuleCatalog() { m_stamp.fill(0); }

    int Load(const std::filesystem::path& path);
    int Save(const std::filesystem::path& path);
    // Merges an unpacked store list; files of the records are looked up in appDir.
    void MergeStoreList(const void* data, std::size_t size, const std::filesystem::path& appDir);
    int CountUpdatable() const;
    void Clear() { m_modules.clear(); }

    CQVModule* Find(std::int32_t kind, std::string_view name) const;
    CQVModule* FindOrAdd(std::int32_t kind, const std::string& name);
    const std::vector<std::unique_ptr<CQVModule>>& Modules() const { return m_modules; }

    bool m_bChanged = false;
    std::int64_t m_tLastMerge = 0;
    CatalogStamp m_stamp;
    // True for a module whose install has not ended whole (its files may be mixed): the merge
    // then leaves its installed version empty instead of reading its main file's, so the
    // module is offered again. Unset: no module is.
    std::function<bool(const CQVModule&)> m_installPending;

    // The text of the file as Save writes it.
    std::string XmlText() const;

private:
    std::vector<std::unique_ptr<CQVModule>> m_modules; // never removed while running
};

// Stamps count as equal when their first 8 bytes are.
bool SameStamp(const CatalogStamp& a, const CatalogStamp& b);

} // namespace qvpatcher
