#pragma once
// CBoxBlackRSMgrWnd: the blacklisted gateways (KMsg 6101) and their restoration (KMsg 6100
// with param 2). The dispatcher hands each reply over and tells the window with
// WM_BOX_DATA: wParam 1 for a restore reply, 0 for the list.
#include "console/fleet/FleetListWnd.h"
#include "console/fleet/FleetReplies.h"

#include "common/sys/MsgTarget.h"
#include "common/wire/KMsg.h"

#include <memory>
#include <vector>

class QLineEdit;

namespace qvconsole {

class CBoxBlackRSMgrWnd : public CFleetListWnd, public qvsys::CMsgTarget {
public:
    static constexpr int kTemplateId = 341;
    static constexpr const char* kCaption = "黑名单设备管理";
    enum : int { ID_RESTORE = 40130 };

    explicit CBoxBlackRSMgrWnd(QWidget* parent);

    // Button 1078 "刷新".
    void OnRefresh();
    void HoldReply(std::unique_ptr<qvwire::TKMsg> msg) { m_pReply = std::move(msg); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    std::string StatusText() const; // edit 1024
    const std::vector<TBlackBox>& Entries() const { return m_entries; }

    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;

private:
    QLineEdit* m_pStatus;
    std::vector<TBlackBox> m_entries;
    std::unique_ptr<qvwire::TKMsg> m_pReply;
};

} // namespace qvconsole
