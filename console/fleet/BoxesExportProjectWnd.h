#pragma once
// CBoxesExportProjectWnd: the IO-object list export window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CBoxesExportProjectWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 1102;
    static constexpr const char* kCaption = "设备信息 批量导出";

    explicit CBoxesExportProjectWnd(QWidget* parent);
};

} // namespace qvconsole
