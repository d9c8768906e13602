#pragma once
// CXUpdateAPatchWnd: the batch firmware auto-upgrade window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CXUpdateAPatchWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 1084;
    static constexpr const char* kCaption = "设备固件自动升级 批量设定";

    explicit CXUpdateAPatchWnd(QWidget* parent);
};

} // namespace qvconsole
