#include "console/fleet/DlgMinitorRM.h"

namespace qvconsole {

CDlgMinitorRM::CDlgMinitorRM(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
