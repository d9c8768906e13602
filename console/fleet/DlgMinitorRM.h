#pragma once
// CDlgMinitorRM: the client programs logged on to the platform and those recently removed
// (KMsg 3003), and the notice that tells one account's client to disconnect (KMsg 3006).
#include "console/fleet/FleetListWnd.h"

#include "common/wire/KMsg.h"

namespace qvconsole {

class CDlgMinitorRM : public CFleetListWnd {
public:
    static constexpr int kTemplateId = 355;
    static constexpr const char* kCaption = "客户端访问列表";
    enum : int { ID_REFRESH = 40001, ID_KICK = 40002 };

    explicit CDlgMinitorRM(QWidget* parent);

    void OnSessionListReply(const qvwire::TKMsg& msg);
    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;
};

} // namespace qvconsole
