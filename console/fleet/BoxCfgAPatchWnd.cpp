#include "console/fleet/BoxCfgAPatchWnd.h"

namespace qvconsole {

CBoxCfgAPatchWnd::CBoxCfgAPatchWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
