#pragma once
// CBoxesExportAWnd: the device information export window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CBoxesExportAWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 1092;
    static constexpr const char* kCaption = "设备信息 批量导出";

    explicit CBoxesExportAWnd(QWidget* parent);
};

} // namespace qvconsole
