#pragma once
// CUxRecordsWnd: the operation-records window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CUxRecordsWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 360;
    static constexpr const char* kCaption = "操作记录";

    explicit CUxRecordsWnd(QWidget* parent);
};

} // namespace qvconsole
