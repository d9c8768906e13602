#pragma once
// CBoxRSMgrWnd: the device state-change window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CBoxRSMgrWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 340;
    static constexpr const char* kCaption = "设备状态修改";

    explicit CBoxRSMgrWnd(QWidget* parent);
};

} // namespace qvconsole
