#include "console/fleet/HPConfigWnd.h"

namespace qvconsole {

CHPConfigWnd::CHPConfigWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
