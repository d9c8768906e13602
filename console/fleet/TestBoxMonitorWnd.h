#pragma once
// CTestBoxMonitorWnd: the factory test-box monitor. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CTestBoxMonitorWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 1100;
    static constexpr const char* kCaption = "网关心跳 监视器";

    explicit CTestBoxMonitorWnd(QWidget* parent);
};

} // namespace qvconsole
