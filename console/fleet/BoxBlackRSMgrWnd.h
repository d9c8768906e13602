#pragma once
// CBoxBlackRSMgrWnd: the blacklisted-devices window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CBoxBlackRSMgrWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 341;
    static constexpr const char* kCaption = "黑名单设备管理";

    explicit CBoxBlackRSMgrWnd(QWidget* parent);
};

} // namespace qvconsole
