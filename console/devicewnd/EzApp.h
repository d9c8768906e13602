#pragma once
// TEzApp: one edge application of a gateway as the edge-application page keeps it: what the
// gateway's list reports, what its windows fetched (configuration, tables and values,
// events, extended library), its windows and, during an online edit, its configurator
// plug-in.
#include "console/devicewnd/EzAppEvent.h"
#include "console/devicewnd/EzAppExtDb.h"
#include "console/devicewnd/EzAppTable.h"
#include "console/devicewnd/UIIoEdit.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvsys {
class CSharedLib;
}

namespace qvconsole {

class CXBox;
class CEzAppEdit;
class CBoxEzAppConsoleWnd;
class CBoxEzAppDbWnd;

struct TEzApp {
    explicit TEzApp(CXBox* box);
    ~TEzApp();
    TEzApp(const TEzApp&) = delete;
    TEzApp& operator=(const TEzApp&) = delete;

    // The first table named so, ignoring ASCII case; null when none.
    TEzAppTable* FindTable(const std::string& name) const;
    // Replaces the data structure from a tables document; bad documents leave none.
    void ParseTables(const std::string& json);
    // Replaces the event list from an events document; bad documents leave none.
    void ParseEvents(const std::string& json);

    // 0: plug-in and its "DoConfig" loaded; -1: no plug-in file (or an AID that cannot
    // name one); -2: the file has no "DoConfig" (it is not kept loaded).
    int LoadConfigDll();
    void FreeConfigDll();
    bool IsConfigDllLoaded() const;
    // install/DsDrivers/<aid>/<aid>.so when the AID is a plain name and the file resolves
    // inside the install folder; nullopt otherwise.
    static std::optional<std::filesystem::path> ConfigDllPath(const std::filesystem::path& install,
                                                              const std::string& aid);
    // Letters, digits, '_', '.', '-' only, and no "..".
    static bool IsPlainAid(const std::string& aid);

    // Posts name records by this id, never by address.
    const std::uint32_t m_nId;
    std::string m_strGuid;
    std::int32_t m_nFlags = 0;   // bit 0: enabled
    std::string m_strName;
    std::string m_strDesc;
    std::string m_strAid;
    std::string m_strConfig;
    CXBox* m_pBox;
    std::unique_ptr<CEzAppEdit> m_pEdit;
    std::uint8_t m_bStale = 0;
    std::unique_ptr<CBoxEzAppConsoleWnd> m_pConsoleWnd;
    std::vector<std::unique_ptr<TEzAppTable>> m_vecTables;
    std::list<std::unique_ptr<TEzAppEvent>> m_lstEvents;
    std::unique_ptr<CBoxEzAppDbWnd> m_pDbWnd;
    std::unique_ptr<TEzAppExtDb> m_pExtDb;
    std::unique_ptr<qvsys::CSharedLib> m_hConfigDll;
    PFN_DoConfig m_pfnDoConfig = nullptr;
};

} // namespace qvconsole
