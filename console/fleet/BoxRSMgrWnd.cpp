#include "console/fleet/BoxRSMgrWnd.h"

namespace qvconsole {

CBoxRSMgrWnd::CBoxRSMgrWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
