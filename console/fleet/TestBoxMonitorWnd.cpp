#include "console/fleet/TestBoxMonitorWnd.h"

namespace qvconsole {

CTestBoxMonitorWnd::CTestBoxMonitorWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
