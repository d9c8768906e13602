#pragma once
// CXUpdateBPatchWnd: the batch patch window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CXUpdateBPatchWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 1089;
    static constexpr const char* kCaption = "升级任务 批量设定";

    explicit CXUpdateBPatchWnd(QWidget* parent);
};

} // namespace qvconsole
