#pragma once
// TIoDriverLib: the catalogue of acquisition (IO) drivers, read once per run from the
// "IoDrivers" folder below the program folder. Each sub-folder is one driver described by
// its "IoDriver.xml"; "Cates.xml" in the catalogue folder gives the category order.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvconsole {

// One acquisition driver; also the record the picker fills with the user's choice.
class CIoDriver {
public:
    CIoDriver() = default;
    ~CIoDriver() = default;

    std::int32_t m_nSknd = 0;
    std::string m_strName;   // the driver's folder name
    std::string m_strVer;
    std::string m_strDesc;
    std::string m_strCate;   // grouping key
    std::string m_strFact;
    std::string m_strPs;
    std::string m_strData;   // text content of the description element
};

// One category; the drivers belong to the catalogue.
struct CIoDriverGroup {
    std::string m_strName;
    std::vector<CIoDriver*> m_lstDrivers;
};

class TIoDriverLib {
public:
    static constexpr const char* kFolderName = "IoDrivers";
    static constexpr const char* kDriverFileName = "IoDriver.xml";
    static constexpr const char* kCatesFileName = "Cates.xml";
    static constexpr int kEmptyFolderText = -999;

    TIoDriverLib() = default;
    TIoDriverLib(const TIoDriverLib&) = delete;
    TIoDriverLib& operator=(const TIoDriverLib&) = delete;

    // 0 when a driver was read (or the folder was read before), -999 for an empty folder,
    // -1 when the folder is missing (retried next time) or holds no driver (not retried).
    int Load(const std::filesystem::path& folder);

    // The group of that name, case ignored; null when there is none.
    CIoDriverGroup* FindGroup(std::string_view name) const;

    // Copies a chosen driver into an output record: every field but the version.
    static void CopyChoice(const CIoDriver& from, CIoDriver& to);

    bool m_bLoaded = false;
    std::vector<std::unique_ptr<CIoDriver>> m_pDrivers;        // folder order
    std::vector<std::unique_ptr<CIoDriverGroup>> m_pGroups;    // creation order
};

// The console's catalogue (lives for the run) and its folder below the program folder
// (empty while the program folder is unknown).
TIoDriverLib& IoDriverLib();
std::filesystem::path IoDriverFolder();

} // namespace qvconsole
