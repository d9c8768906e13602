/*
 * Builds the catalogue of acquisition drivers: Load reads one description per sub-folder, creates
 * groups in the order of the category file, then assigns each driver to its group. The driver list
 * owns the records and the groups only point to them. FindGroup serves both grouping steps, so
 * category names match with case ignored throughout.
 */
#include "console/model/IoDriverLib.h"

#include <string>

#include "common/text/TextCase.h"
#include "console/model/DriverCatalogue.h"
#include "console/model/VQAppState.h"

namespace fs = std::filesystem;

namespace qvconsole {

namespace {

std::unique_ptr<CIoDriver> ReadIoDriver(const fs::path& file)
{
    pugi::xml_document doc;
    if (!LoadDriverXml(file, doc))
        return nullptr;
    pugi::xml_node e = doc.child("iodriver");
    // The description may sit in an "iodriver" or a "root" element; the first is preferred when
    // both are present.
    if (!e)
        e = doc.child("root");
    if (!e)
        return nullptr;
    auto d = std::make_unique<CIoDriver>();
    d->m_nSknd = DriverAttrInt(e, "sknd");
    d->m_strVer = DriverAttr(e, "ver");
    d->m_strDesc = DriverAttr(e, "desc");
    d->m_strCate = DriverAttr(e, "cate");
    d->m_strFact = DriverAttr(e, "fact");
    d->m_strPs = DriverAttr(e, "ps");
    d->m_strData = DriverElementData(e);
    return d;
}

} // namespace

CIoDriverGroup* TIoDriverLib::FindGroup(std::string_view name) const
{
    const std::string key(name);
    for (const auto& g : m_pGroups)
        if (qvtext::CompareNoCase(g->m_strName.c_str(), key.c_str()) == 0)
            return g.get();
    return nullptr;
}

int TIoDriverLib::Load(const fs::path& folder)
{
    if (m_bLoaded)
        return 0;
    // Both early failures return before the loaded flag is set, so a later call with a usable
    // folder can still fill the catalogue.
    if (folder.empty())
        return kEmptyFolderText;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return -1;
    m_bLoaded = true;

    for (auto& f : ListDriverFolders(folder)) {
        auto d = ReadIoDriver(f.m_path / kDriverFileName);
        // A folder without a readable description is left out; the others still load.
        if (!d)
            continue;
        d->m_strName = std::move(f.m_strName);
        m_pDrivers.push_back(std::move(d));
    }

    // Category order; a missing or broken file only loses the order.
    pugi::xml_document cates;
    if (LoadDriverXml(folder / kCatesFileName, cates)) {
        // Without a "root" element pugixml gives a null node, which has no children, so the loop
        // does nothing.
        for (const pugi::xml_node c : cates.child("root").children("cate")) {
            const std::string name = DriverAttr(c, "name");
            // A name listed twice, even in different case, makes one group. A listed category that
            // no driver uses stays as an empty group.
            if (!FindGroup(name))
                m_pGroups.push_back(std::make_unique<CIoDriverGroup>(CIoDriverGroup{name, {}}));
        }
    }

    for (const auto& d : m_pDrivers) {
        CIoDriverGroup* g = FindGroup(d->m_strCate);
        // Categories that the file does not list follow the listed ones. With B and A listed and
        // drivers in A and C, the groups are B (empty), A, C.
        if (!g) {
            m_pGroups.push_back(std::make_unique<CIoDriverGroup>(CIoDriverGroup{d->m_strCate, {}}));
            g = m_pGroups.back().get();
        }
        // Drivers keep their folder order within a group, because the list is walked from front to
        // back.
        g->m_lstDrivers.push_back(d.get());
    }
    return m_pDrivers.empty() ? -1 : 0;
}

void TIoDriverLib::CopyChoice(const CIoDriver& from, CIoDriver& to)
{
    // The assignment below overwrites each field, so the output record's own version is saved
    // first and put back afterwards.
    const std::string ver = to.m_strVer;
    to = from;
    to.m_strVer = ver;
}

TIoDriverLib& IoDriverLib()
{
    static TIoDriverLib lib;
    return lib;
}

fs::path IoDriverFolder()
{
    // Without a program folder there is no catalogue folder (never one relative to the
    // current folder).
    if (App().m_strAppDir.empty())
        return {};
    return App().m_strAppDir / TIoDriverLib::kFolderName;
}

} // namespace qvconsole
