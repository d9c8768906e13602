#pragma once
// CModuleMgr: every mapping channel of the program in one ordered list (creation and file
// order), the lookups the reply routers and the navigation pane use, and modules.xml.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "porthub/core/model/Module.h"

namespace qvporthub {

class CModuleMgr {
public:
    static constexpr const char* kFileName = "modules.xml";

    CModuleMgr() = default;
    ~CModuleMgr();
    CModuleMgr(const CModuleMgr&) = delete;
    CModuleMgr& operator=(const CModuleMgr&) = delete;

    // A new channel of kind 0..7 owned by the caller (not yet in the list); null otherwise.
    std::unique_ptr<CModule> Create(std::int32_t kind);
    // Appends a channel; the manager owns it from now on. Returns it.
    CModule* Add(std::unique_ptr<CModule> module);
    // Takes the first entry equal to the pointer out of the list and hands it back (null
    // when it is not in the list). Dropping the result deletes the channel.
    std::unique_ptr<CModule> Remove(CModule* module);
    // Deletes a channel taken out of the list (any kind); the list is not touched.
    static void DeleteChannel(std::unique_ptr<CModule> module) { module.reset(); }
    // DestroyRunWnd on every channel, in list order, each once. A stop may show a modal box
    // whose event loop changes the list: a channel taken out meanwhile is skipped, one added
    // meanwhile is stopped as well.
    void StopAll();

    std::size_t Count() const { return m_modules.size(); }
    CModule* At(std::size_t i) const { return i < m_modules.size() ? m_modules[i].get() : nullptr; }
    const std::vector<std::unique_ptr<CModule>>& Modules() const { return m_modules; }

    // First channel whose name equals name (case ignored) other than skip.
    CModule* FindByName(const std::string& name, const CModule* skip = nullptr) const;
    // First channel with this box SN (case ignored) and GUID.
    CModule* FindBySnGuid(const std::string& sn, const TGuid& guid) const;
    CModule* FindByGuid(const TGuid& guid) const;
    CModule* FindById(std::uint32_t id) const;
    // The reply routers' lookup: first channel of this kind with this GUID.
    CModule* FindByKindGuid(std::int32_t kind, const TGuid& guid) const;
    CModule* FindByKind(std::int32_t kind) const;

    // Reads projectDir/modules.xml and appends its channels: 0 when read, -1 when the file
    // cannot be loaded (list unchanged). Unknown kinds are skipped. Dirty is not changed.
    int LoadXml(const std::filesystem::path& projectDir);
    // Writes projectDir/modules.xml through a temporary file and a rename, so a failed
    // write never leaves a cut file behind. 0 and dirty cleared when written; -1 with dirty
    // kept when not.
    int SaveXml(const std::filesystem::path& projectDir);
    // The file's text for the current list (GBK, CR LF line ends).
    std::string XmlText() const;
    // Folder-less forms: the application state's project folder.
    int LoadXml();
    int SaveXml();

    bool IsDirty() const { return m_bDirty; }
    void SetDirty(bool dirty = true) { m_bDirty = dirty; }

private:
    bool m_bDirty = false;
    std::vector<std::unique_ptr<CModule>> m_modules;
};

} // namespace qvporthub
