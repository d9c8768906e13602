#pragma once
// CDlgMinitorRM: the client-session monitor. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CDlgMinitorRM : public CFleetWnd {
public:
    static constexpr int kTemplateId = 355;
    static constexpr const char* kCaption = "客户端访问列表";

    explicit CDlgMinitorRM(QWidget* parent);
};

} // namespace qvconsole
