/*
 * Keeps the gateways in an owning list, with two maps of raw pointers beside it for lookup by SN
 * and by uid. AddBox, SetUid, RemoveOneAbsent and Clear are where these three are kept in step.
 * The list can start from the cached file and is then reconciled with each device-list reply by
 * marking all gateways absent, unmarking those listed and deleting the rest. MergeBoxList reports
 * the SNs whose description is out of date, and SetBoxDescription stores a description and its
 * version. m_bDirty is raised when the list changes in memory.
 */
#include "console/model/XDb.h"

#include <cstdlib>
#include <ctime>
#include <sstream>

#include <pugixml.hpp>

#include "common/sys/PlainName.h"
#include "common/text/StringSplit.h"
#include "common/text/VersionText.h"
#include "common/wire/BinArchive.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/ConsoleServices.h"
#include "console/model/VQAppState.h"
#include "common/text/XmlText.h"

namespace qvconsole {

namespace {

// One gateway of a device-list reply, read whole before anything is applied.
struct TListEntry {
    std::string sn;
    std::int32_t uid = 0;
    std::int32_t pver = 0;
    std::string name, desc, bcode, mount, coor, info1, info2, state, cfg;
};

bool ReadEntry(qvwire::CBinArchive& ar, TListEntry& e)
{
    std::int32_t skipped = 0;
    ar.ReadString(e.sn);
    ar.ReadInt32(e.uid);
    ar.ReadInt32(e.pver);
    // The value isn't used, but it has to be read to reach the texts behind it.
    ar.ReadInt32(skipped);
    // The order of this list is the order of the texts on the wire.
    for (std::string* s : {&e.name, &e.desc, &e.bcode, &e.mount, &e.coor, &e.info1, &e.info2,
                           &e.state, &e.cfg})
        ar.ReadString(*s);
    return !ar.HasReadFailure();
}

// A decimal field of the state list: the digits' value, kept in 32 bits.
std::uint32_t DecimalWord(const std::string& text)
{
    // Parsing in 64 bits keeps values above 2147483647: "3232235777" gives 0xC0A80101, which a
    // signed 32-bit parse could not hold.
    return static_cast<std::uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

} // namespace

CXDb::CXDb() : CXObject(nullptr, kKindBoxList) {}

CXDb::~CXDb()
{
    Clear();
}

CXBox* CXDb::FindBox(const std::string& sn) const
{
    const auto it = m_mapSN.find(sn);
    return it == m_mapSN.end() ? nullptr : it->second;
}

CXBox* CXDb::FindBoxByUid(std::int32_t uid) const
{
    const auto it = m_mapUid.find(uid);
    return it == m_mapUid.end() ? nullptr : it->second;
}

// Ids have no map, so this walks the list. A posted message may arrive after its gateway was
// deleted; the caller then gets null.
CXBox* CXDb::FindBoxById(std::uint64_t boxId) const
{
    for (const auto& box : m_lstBoxes)
        if (box->BoxId() == boxId)
            return box.get();
    return nullptr;
}

std::filesystem::path CXDb::BoxListPath()
{
    const auto& work = App().m_strWorkDir;
    return work.empty() ? std::filesystem::path() : work / kBoxListFileName;
}

std::optional<std::filesystem::path> CXDb::BoxDescPath(const std::string& sn)
{
    const auto& work = App().m_strWorkDir;
    if (work.empty())
        return std::nullopt;
    // The SN comes from the platform: it may name only one folder inside the working folder.
    auto folder = qvsys::JoinPlainGbkName(work, sn);
    if (!folder)
        return std::nullopt;
    return *folder / kBoxDescFileName;
}

// The caller has checked that the SN is not listed yet. emplace leaves an existing key alone, so a
// uid already in use keeps pointing at its first gateway. The returned reference stays valid when
// the list grows, because the gateway itself is a separate heap object.
CXBox& CXDb::AddBox(const std::string& sn, std::int32_t uid)
{
    auto box = std::make_unique<CXBox>(this);
    box->m_strSN = sn;
    box->m_nUid = uid;
    CXBox& ref = *box;
    m_lstBoxes.push_back(std::move(box));
    m_mapSN.emplace(sn, &ref);
    m_mapUid.emplace(uid, &ref);
    return ref;
}

void CXDb::SetUid(CXBox& box, std::int32_t uid)
{
    if (box.m_nUid != uid) {
        const auto it = m_mapUid.find(box.m_nUid);
        // The entry may belong to another gateway with the same uid. If A and B both have 7 and
        // the map names A, moving B to 9 leaves 7 with A and adds 9 for B.
        if (it != m_mapUid.end() && it->second == &box)
            m_mapUid.erase(it);
        box.m_nUid = uid;
    }
    m_mapUid.emplace(uid, &box);   // a uid already held keeps its first gateway
}

int CXDb::LoadBoxList()
{
    if (m_bLoaded)
        return 0;
    // Set before the file is tried, so a missing or malformed file is not tried again on the next
    // call.
    m_bLoaded = 1;
    const auto path = BoxListPath();
    if (path.empty())
        return -1;
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8))
        return -1;
    const pugi::xml_node root = doc.child("root");
    if (!root)
        return 0;
    m_nVer = std::atoi(root.attribute("ver").value());
    for (pugi::xml_node node : root.children("box")) {
        const std::string sn = node.attribute("sn").value();
        if (FindBox(sn))
            continue;   // one gateway per SN
        CXBox& box = AddBox(sn, std::atoi(node.attribute("uid").value()));
        box.m_nPver = std::atoi(node.attribute("pver").value());
        box.m_strBcode = node.attribute("bcode").value();
        box.m_strName = node.attribute("name").value();
        box.m_strDesc = node.attribute("desc").value();
        box.m_strMount = node.attribute("mount").value();
        box.m_strCoor = node.attribute("coor").value();
        box.m_strCfgJson = node.child_value();
        if (box.m_strCfgJson.empty()) {
            // Without settings text in the file, the text is made from the parameter object.
            // Memory then differs from the file, hence the dirty flag.
            box.m_pCfgParam->SaveJson(box.m_strCfgJson);
            m_bDirty = 1;
        } else {
            bool changed = false;
            TBoxCfgParam::FromJson(changed, box.m_strCfgJson, *box.m_pCfgParam);
        }
    }
    return 0;
}

int CXDb::SaveBoxList()
{
    const auto path = BoxListPath();
    if (path.empty())
        return 0;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    root.append_attribute("ver").set_value(m_nVer);
    for (const auto& box : m_lstBoxes) {
        if (box->m_bAbsent)
            continue;
        pugi::xml_node node = root.append_child("box");
        node.append_attribute("sn").set_value(box->m_strSN.c_str());
        node.append_attribute("uid").set_value(box->m_nUid);
        node.append_attribute("pver").set_value(box->m_nPver);
        node.append_attribute("lver").set_value(box->m_nLver);
        node.append_attribute("bcode").set_value(box->m_strBcode.c_str());
        node.append_attribute("name").set_value(box->m_strName.c_str());
        node.append_attribute("desc").set_value(box->m_strDesc.c_str());
        node.append_attribute("mount").set_value(box->m_strMount.c_str());
        node.append_attribute("coor").set_value(box->m_strCoor.c_str());
        // The settings are the text content of the box element, where LoadBoxList picks them up
        // with child_value.
        if (!box->m_strCfgJson.empty())
            node.append_child(pugi::node_pcdata).set_value(box->m_strCfgJson.c_str());
    }
    WriteWholeFile(path, qvtext::GbXmlText(doc));
    return 0;
}

int CXDb::MergeBoxList(qvwire::CBinArchive& ar, std::vector<std::string>& snOut)
{
    // The reply is read whole first: a cut or damaged one must not remove any gateway.
    std::int32_t ver = 0;
    std::int32_t count = 0;
    ar.ReadInt32(ver);
    ar.ReadInt32(count);
    if (ar.HasReadFailure())
        return -1;
    // Nothing is reserved from the count, which comes from the wire; the list grows only by
    // entries really read. A count of 0 is a valid reply and leads to every gateway being removed.
    std::vector<TListEntry> entries;
    for (std::int32_t i = 0; i < count; ++i) {
        TListEntry e;
        if (!ReadEntry(ar, e))
            return -1;
        entries.push_back(std::move(e));
    }

    // With A and B listed and a reply naming B and C, B is unmarked, C is added unmarked, and A
    // stays marked for removal below.
    for (auto& box : m_lstBoxes)
        box->m_bAbsent = 1;
    m_nVer = ver;
    for (TListEntry& e : entries) {
        CXBox* found = FindBox(e.sn);
        // An SN that occurs twice in the reply finds the gateway of its first entry, so there is
        // still one gateway per SN and the later fields win.
        CXBox& box = found ? *found : AddBox(e.sn, e.uid);
        box.m_bAbsent = 0;
        SetUid(box, e.uid);
        box.m_nPver = e.pver;
        // m_nPver is the version the platform reports, m_nLver the one set by SetBoxDescription.
        // With 5 against 4 the SN goes to snOut; with 5 against 5 the description is taken as
        // current.
        if (box.m_nPver != box.m_nLver) {
            box.m_bDescChanged = 1;
            snOut.push_back(e.sn);
        }
        box.m_strName = std::move(e.name);
        box.m_strDesc = std::move(e.desc);
        box.m_strBcode = std::move(e.bcode);
        box.m_strMount = std::move(e.mount);
        box.m_strCoor = std::move(e.coor);
        box.m_strInfo1 = std::move(e.info1);
        box.m_strInfo2 = std::move(e.info2);
        box.m_strCfgJson = std::move(e.cfg);
        std::vector<std::string> fields;
        qvtext::SplitSemicolon(e.state, fields);
        // The first field is not used. A state of "x;1;3232235777" sets m_dwState to 1, which is
        // online, and m_dwAddress to 0xC0A80101. A shorter text leaves the missing values as they
        // were.
        if (fields.size() >= 2)
            box.m_dwState = DecimalWord(fields[1]);
        if (fields.size() >= 3)
            box.m_dwAddress = DecimalWord(fields[2]);
        if (!box.m_strCfgJson.empty()) {
            bool changed = false;
            TBoxCfgParam::FromJson(changed, box.m_strCfgJson, *box.m_pCfgParam);
        }
    }

    // Views are closed while their gateways still exist, since CloseBoxViews is given the object
    // itself. Deleting comes only after this loop.
    for (auto& box : m_lstBoxes)
        if (box->m_bAbsent)
            Services().CloseBoxViews(*box);
    // Each call deletes at most one gateway and starts again from the front, so no iterator
    // outlives an erase.
    while (RemoveOneAbsent()) {
    }
    m_bDirty = 1;
    return 0;
}

void CXDb::RemoveFromSnMap(CXBox* box)
{
    const auto it = m_mapSN.find(box->m_strSN);
    // The SN key is removed only if it names this very gateway, not another one held under the
    // same SN.
    if (it != m_mapSN.end() && it->second == box)
        m_mapSN.erase(it);
}

int CXDb::RemoveOneAbsent()
{
    for (auto it = m_lstBoxes.begin(); it != m_lstBoxes.end(); ++it) {
        CXBox* box = it->get();
        if (!box->m_bAbsent)
            continue;
        // Both map entries go before the list entry: erasing that destroys the gateway, whose uid
        // and SN are needed to find its keys.
        const auto uid = m_mapUid.find(box->m_nUid);
        if (uid != m_mapUid.end() && uid->second == box)
            m_mapUid.erase(uid);
        RemoveFromSnMap(box);
        m_lstBoxes.erase(it);
        return 1;
    }
    return 0;
}

int CXDb::SetBoxDescription(const std::string& sn, std::int32_t version, const std::string& descJson)
{
    CXBox* box = FindBox(sn);
    if (!box)
        return -1;
    box->m_nLver = version;
    box->m_strDescJson = descJson;
    box->m_tmDesc = static_cast<std::int64_t>(std::time(nullptr));
    // LoadDescription works on m_strDescJson, so the text must be assigned first.
    box->LoadDescription();
    m_bDirty = 1;

    // The disk copy is optional. Without a working folder or with an SN that is no plain folder
    // name, the description still counts in memory and the windows are still told.
    if (const auto file = BoxDescPath(sn)) {
        if (CreateDirPath(file->parent_path()))
            WriteWholeFile(*file, descJson);
    }

    // Posted after the gateway has been updated, so a window that reacts finds the new text.
    if (const auto navi = App().m_hNaviWnd)
        qvsys::PostMsg(navi, WM_BOX_WINDOW, 0, static_cast<qvsys::LPARAM>(box->BoxId()));
    if (box->m_hBoxWnd)
        qvsys::PostMsg(box->m_hBoxWnd, WM_BOX_DATA, 0, 0);
    return box->m_nUid;
}

void CXDb::SetPlatformFw(const std::string& version)
{
    m_strPlatformFw = version;
    m_nPlatformFw = qvtext::VersionToInt(version);
}

// The maps are emptied first because they point into the list. m_bLoaded stays set, so LoadBoxList
// does not fill the list again afterwards.
void CXDb::Clear()
{
    m_mapUid.clear();
    m_mapSN.clear();
    m_lstBoxes.clear();
}

} // namespace qvconsole
