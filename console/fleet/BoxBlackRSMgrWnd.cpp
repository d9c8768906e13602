#include "console/fleet/BoxBlackRSMgrWnd.h"

namespace qvconsole {

CBoxBlackRSMgrWnd::CBoxBlackRSMgrWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
