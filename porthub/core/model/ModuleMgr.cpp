/*
 * Keeps the channels in one vector of owning pointers and moves them to and from modules.xml.
 * Loading parses the file, has Create pick a class from each node's kind, lets the channel read
 * its own attributes and appends it. Saving runs the other way: XmlText builds the whole text in
 * memory, and SaveXml puts it in place through a temporary file. The lookups are linear scans that
 * return the first match in list order, or null.
 */
#include "porthub/core/model/ModuleMgr.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/text/TextCase.h"
#include "porthub/core/model/ModuleCan.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "porthub/core/model/ModuleUdp.h"
#include "porthub/core/model/ModuleXml.h"
#include "porthub/core/model/PortHubState.h"

namespace qvporthub {

namespace {

// XmlText puts this line in front itself and has pugixml leave its own declaration out, so the
// stated encoding matches the GBK bytes in the body.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\"?> \r\n";

bool SameNoCase(const std::string& a, const std::string& b)
{
    return qvtext::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

} // namespace

CModuleMgr::~CModuleMgr() = default;

// Each channel gets this manager as its owner pointer, but joins the list only through Add. The
// null for an unknown kind is what lets LoadXml skip such a node.
std::unique_ptr<CModule> CModuleMgr::Create(std::int32_t kind)
{
    switch (kind) {
    case kModuleSerial: return std::make_unique<CModuleSerial>(this);
    case kModuleTcpClient: return std::make_unique<CModuleTCPClient>(this);
    case kModuleUdp: return std::make_unique<CModuleUdp>(this);
    case kModuleCan: return std::make_unique<CModuleCan>(this);
    case kModuleTcpClientMS: return std::make_unique<CModuleTCPClientMS>(this);
    case kModuleSerialPnP: return std::make_unique<CModuleSerialPnP>(this);
    case kModuleTcpPnP: return std::make_unique<CModuleTCPPnP>(this);
    case kModulePPClient: return std::make_unique<CModulePPClient>(this);
    default: return nullptr;
    }
}

CModule* CModuleMgr::Add(std::unique_ptr<CModule> module)
{
    if (!module)
        return nullptr;
    // The vector holds pointers, so the returned address stays valid when the vector grows, until
    // the channel is removed or deleted.
    m_modules.push_back(std::move(module));
    return m_modules.back().get();
}

std::unique_ptr<CModule> CModuleMgr::Remove(CModule* module)
{
    for (auto it = m_modules.begin(); it != m_modules.end(); ++it) {
        if (it->get() == module) {
            // Ownership is moved out first, so the erase drops an empty slot and the channel lives
            // on in the caller's hands.
            std::unique_ptr<CModule> taken = std::move(*it);
            m_modules.erase(it);
            return taken;
        }
    }
    return nullptr;
}

void CModuleMgr::StopAll()
{
    // Walks copies of the ids, finding each channel again before its stop; rounds until no
    // channel that has not had its turn holds a window.
    std::vector<std::uint32_t> done;
    // Each id enters done before its stop and is not collected again, so a channel that still has
    // its window afterwards cannot keep the loop going. Example: with channels 1 and 2 running, if
    // 3 is added and started during the stop of 1, the first round handles 1 and 2 and the second
    // collects 3.
    for (;;) {
        std::vector<std::uint32_t> ids;
        for (const auto& module : m_modules)
            if (module->RunWnd() && std::find(done.begin(), done.end(), module->Id()) == done.end())
                ids.push_back(module->Id());
        if (ids.empty())
            return;
        for (const std::uint32_t id : ids) {
            done.push_back(id);
            // The lookup is repeated because an earlier stop may have removed this channel; a
            // pointer kept from the collecting pass could dangle.
            if (CModule* module = FindById(id))
                module->DestroyRunWnd();
        }
    }
}

// Passing a channel as skip keeps it from matching its own name, as when testing whether another
// channel already uses it.
CModule* CModuleMgr::FindByName(const std::string& name, const CModule* skip) const
{
    for (const auto& module : m_modules)
        if (module.get() != skip && SameNoCase(module->m_strName, name))
            return module.get();
    return nullptr;
}

CModule* CModuleMgr::FindBySnGuid(const std::string& sn, const TGuid& guid) const
{
    for (const auto& module : m_modules)
        if (module->m_guid == guid && SameNoCase(module->m_strBoxSn, sn))
            return module.get();
    return nullptr;
}

CModule* CModuleMgr::FindByGuid(const TGuid& guid) const
{
    for (const auto& module : m_modules)
        if (module->m_guid == guid)
            return module.get();
    return nullptr;
}

CModule* CModuleMgr::FindById(std::uint32_t id) const
{
    for (const auto& module : m_modules)
        if (module->Id() == id)
            return module.get();
    return nullptr;
}

CModule* CModuleMgr::FindByKindGuid(std::int32_t kind, const TGuid& guid) const
{
    for (const auto& module : m_modules)
        if (module->m_nKind == kind && module->m_guid == guid)
            return module.get();
    return nullptr;
}

CModule* CModuleMgr::FindByKind(std::int32_t kind) const
{
    for (const auto& module : m_modules)
        if (module->m_nKind == kind)
            return module.get();
    return nullptr;
}

int CModuleMgr::LoadXml(const std::filesystem::path& projectDir)
{
    pugi::xml_document doc;
    // encoding_utf8 keeps pugixml from converting: the GBK bytes stay as they are.
    const pugi::xml_parse_result parsed =
        doc.load_file((projectDir / kFileName).c_str(), pugi::parse_default, pugi::encoding_utf8);
    // This test comes before any Add, which is why a failed load leaves the list as it was.
    if (!parsed)
        return -1;
    const pugi::xml_node root = doc.child("root");
    // A document without a root element gives an empty node here, so the loop does not run and the
    // result is 0. Channels already in the list stay, and a second load appends the same ones
    // again.
    for (pugi::xml_node node = root.child("module"); node; node = node.next_sibling("module")) {
        std::unique_ptr<CModule> module = Create(GetInt(node, "kind"));
        if (!module)
            continue;
        module->LoadXml(node);
        // Name and document path both derive from the GUID text, so these lines must follow the
        // channel's own LoadXml. A GUID text of abc gives the name abc and the path
        // projectDir/abc.mod.
        module->m_strName = module->m_strGuid;
        module->m_strDocPath = projectDir / (module->m_strGuid + ".mod");
        Add(std::move(module));
    }
    return 0;
}

std::string CModuleMgr::XmlText() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    for (const auto& module : m_modules) {
        pugi::xml_node node = root.append_child("module");
        // The manager writes the kind, not the channel, because LoadXml needs it before a channel
        // object exists.
        PutAttr(node, "kind", module->m_nKind);
        module->SaveXml(node);
    }
    std::ostringstream body;
    // Naming UTF-8 as the output encoding makes pugixml write the stored bytes unconverted, the
    // counterpart of the load.
    doc.save(body, "\t", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    // pugixml ends lines with LF; the file has CR LF throughout. Line breaks inside
    // attribute values are written as character references, so every LF here ends a line.
    std::string text = kDeclaration;
    for (char c : body.str()) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return text;
}

int CModuleMgr::SaveXml(const std::filesystem::path& projectDir)
{
    const std::string text = XmlText();
    const std::filesystem::path target = projectDir / kFileName;
    std::filesystem::path temp = target;
    // The temporary file sits beside its target as modules.xml.tmp, so the rename stays within one
    // folder.
    temp += ".tmp";
    {
        // Binary mode keeps the CR LF pairs from XmlText as they are. The inner scope closes the
        // stream before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        // A failed open, write or flush leaves the stream in a failed state, so this one test
        // after the flush covers all three.
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return -1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return -1;
    }
    // Cleared only once the rename has succeeded; both failure returns above leave the flag set.
    m_bDirty = false;
    return 0;
}

int CModuleMgr::LoadXml() { return LoadXml(PortHubApp().m_strProjectDir); }
int CModuleMgr::SaveXml() { return SaveXml(PortHubApp().m_strProjectDir); }

} // namespace qvporthub
