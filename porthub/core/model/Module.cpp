#include "porthub/core/model/Module.h"

#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/ModuleXml.h"

#include <atomic>

namespace qvporthub {

std::array<std::uint32_t, 8> TModuleParams::CanSlots() const
{
    return {static_cast<std::uint32_t>(m_nCanPort),       static_cast<std::uint32_t>(m_nCanTq),
            static_cast<std::uint32_t>(m_nCanFilterId),   static_cast<std::uint32_t>(m_nCanFilterMask),
            static_cast<std::uint32_t>(m_nCanSpare[0]),   static_cast<std::uint32_t>(m_nCanSpare[1]),
            static_cast<std::uint32_t>(m_nCanSpare[2]),   static_cast<std::uint32_t>(m_nCanSpeed)};
}

namespace {

std::uint32_t NextModuleId()
{
    static std::atomic<std::uint32_t> last{0};
    return ++last;
}

} // namespace

CModule::CModule(CModuleMgr* owner, std::int32_t kind) : m_pOwner(owner), m_nKind(kind), m_nId(NextModuleId())
{
    SetGuid(TGuid::New());
}

// The run window goes with the channel, without its stop operation: a channel is deleted
// only while it does not map.
CModule::~CModule() = default;

void CModule::DestroyRunWnd()
{
    if (!m_pRunWnd)
        return;
    // Detach first so a re-entrant call from StopMapping finds nothing to stop.
    std::unique_ptr<IChannelRunWnd> wnd = std::move(m_pRunWnd);
    wnd->StopMapping();
}

void CModule::AttachRunWnd(std::unique_ptr<IChannelRunWnd> wnd) { m_pRunWnd = std::move(wnd); }

void CModule::ClearWindowLinks()
{
    m_bWndOpen = false;
    m_pDoc = nullptr;
    m_pView = nullptr;
    m_pFrame = nullptr;
}

void CModule::SetGuid(const TGuid& guid)
{
    m_guid = guid;
    m_strGuid = guid.ToBraced();
}

void CModule::SaveIdentity(pugi::xml_node& node) const
{
    PutAttr(node, "guid", m_strGuid);
    PutAttr(node, "boxsn", m_strBoxSn);
    PutAttr(node, "boxname", m_strBoxName);
    PutAttr(node, "boxdesc", m_strBoxDesc);
}

void CModule::LoadIdentity(const pugi::xml_node& node)
{
    const std::string guid = GetText(node, "guid");
    // Only a well-formed 38-character text replaces the GUID the channel was made with.
    if (guid.size() == 38) {
        if (auto parsed = TGuid::FromBraced(guid)) {
            m_guid = *parsed;
            m_strGuid = guid;   // kept as written, so names and paths stay those of the file
        }
    }
    m_strBoxSn = GetText(node, "boxsn");
    m_strBoxName = GetText(node, "boxname");
    m_strBoxDesc = GetText(node, "boxdesc");
}

} // namespace qvporthub
