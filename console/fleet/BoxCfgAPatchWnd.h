#pragma once
// CBoxCfgAPatchWnd: the batch device-parameter window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CBoxCfgAPatchWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 359;
    static constexpr const char* kCaption = "设备参数批量设置";

    explicit CBoxCfgAPatchWnd(QWidget* parent);
};

} // namespace qvconsole
