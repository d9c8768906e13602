#pragma once
// CHPConfigWnd: the event-distribution configuration window. A placeholder until the window gets its contents.
#include "console/fleet/FleetWnd.h"

namespace qvconsole {

class CHPConfigWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 370;
    static constexpr const char* kCaption = "HPConfig";

    explicit CHPConfigWnd(QWidget* parent);
};

} // namespace qvconsole
