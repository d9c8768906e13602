#pragma once
// CBoxesRxCommST0Wnd: the online/offline statistics window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CBoxesRxCommST0Wnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 1094;
    static constexpr const char* kCaption = "断线统计报告";

    explicit CBoxesRxCommST0Wnd(QWidget* parent);
};

} // namespace qvconsole
