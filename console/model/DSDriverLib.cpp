/*
 * Builds the catalogue of forwarding drivers in two passes: Load first reads one description file
 * per sub-folder into the driver list, then sorts the drivers into groups by category. The driver
 * list owns the records and the groups only point to them, so a driver must not be removed while
 * its group is in use.
 */
#include "console/model/DSDriverLib.h"

#include <string>

#include "common/text/TextCase.h"
#include "console/model/DriverCatalogue.h"
#include "console/model/VQAppState.h"

namespace fs = std::filesystem;

namespace qvconsole {

namespace {

std::unique_ptr<CDSDriver> ReadDSDriver(const fs::path& file)
{
    pugi::xml_document doc;
    if (!LoadDriverXml(file, doc))
        return nullptr;
    const pugi::xml_node e = doc.child("driver");
    // Only a document whose top element is "driver" counts; Load skips a folder whose description
    // gives null.
    if (!e)
        return nullptr;
    auto d = std::make_unique<CDSDriver>();
    d->m_strDesc = DriverAttr(e, "desc");
    d->m_strCate = DriverAttr(e, "cate");
    d->m_strFact = DriverAttr(e, "fact");
    return d;
}

} // namespace

CDSDriverGroup* TDSDriverLib::FindGroup(std::string_view name) const
{
    const std::string key(name);
    for (const auto& g : m_pGroups)
        if (qvtext::CompareNoCase(g->m_strName.c_str(), key.c_str()) == 0)
            return g.get();
    return nullptr;
}

int TDSDriverLib::Load(const fs::path& folder)
{
    if (m_bLoaded)
        return 0;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return -1;
    // Set before reading, so the folder is read once even if it yields no driver; later calls
    // return 0 at the top.
    m_bLoaded = true;

    for (auto& f : ListDriverFolders(folder)) {
        auto d = ReadDSDriver(f.m_path / kDriverFileName);
        if (!d)
            continue;
        d->m_strName = std::move(f.m_strName);
        m_pDrivers.push_back(std::move(d));
    }

    for (const auto& d : m_pDrivers) {
        // Groups arise in the order of their first driver. As case is ignored, "PLC" and "plc"
        // share one group, which keeps the spelling met first.
        CDSDriverGroup* g = FindGroup(d->m_strCate);
        if (!g) {
            m_pGroups.push_back(std::make_unique<CDSDriverGroup>(CDSDriverGroup{d->m_strCate, {}}));
            g = m_pGroups.back().get();
        }
        // The pointer stays valid when the driver list grows, since the list holds owners and the
        // records themselves do not move.
        g->m_lstDrivers.push_back(d.get());
    }
    return m_pDrivers.empty() ? -1 : 0;
}

TDSDriverLib& DSDriverLib()
{
    static TDSDriverLib lib;
    return lib;
}

fs::path DSDriverFolder()
{
    // Without a program folder there is no catalogue folder (never one relative to the
    // current folder).
    if (App().m_strAppDir.empty())
        return {};
    return App().m_strAppDir / TDSDriverLib::kFolderName;
}

} // namespace qvconsole
