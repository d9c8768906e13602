#pragma once
// TDSDriverLib: the catalogue of forwarding (DS) drivers, read once per run from the
// "DsDrivers" folder below the program folder; each sub-folder is one driver described by
// its "DsDriver.xml".
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvconsole {

// One forwarding driver; also the record the picker fills with the user's choice.
class CDSDriver {
public:
    CDSDriver() = default;
    virtual ~CDSDriver() = default;
    CDSDriver(const CDSDriver&) = default;
    CDSDriver& operator=(const CDSDriver&) = default;

    std::string m_strDesc;
    std::string m_strCate;   // grouping key
    std::string m_strFact;
    std::string m_strName;   // the driver's folder name
};

// One category; the drivers belong to the catalogue.
struct CDSDriverGroup {
    std::string m_strName;
    std::vector<CDSDriver*> m_lstDrivers;
};

class TDSDriverLib {
public:
    static constexpr const char* kFolderName = "DsDrivers";
    static constexpr const char* kDriverFileName = "DsDriver.xml";

    TDSDriverLib() = default;
    TDSDriverLib(const TDSDriverLib&) = delete;
    TDSDriverLib& operator=(const TDSDriverLib&) = delete;

    // 0 when a driver was read (or the folder was read before); -1 for an empty folder
    // text or a missing folder (both retried next time) or a folder without drivers.
    int Load(const std::filesystem::path& folder);

    // The group of that name, case ignored; null when there is none.
    CDSDriverGroup* FindGroup(std::string_view name) const;

    // Copies a chosen driver into an output record (all four texts).
    static void CopyChoice(const CDSDriver& from, CDSDriver& to) { to = from; }

    bool m_bLoaded = false;
    std::vector<std::unique_ptr<CDSDriver>> m_pDrivers;        // folder order
    std::vector<std::unique_ptr<CDSDriverGroup>> m_pGroups;    // creation order
};

// The console's catalogue (lives for the run) and its folder below the program folder
// (empty while the program folder is unknown).
TDSDriverLib& DSDriverLib();
std::filesystem::path DSDriverFolder();

} // namespace qvconsole
