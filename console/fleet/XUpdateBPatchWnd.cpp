#include "console/fleet/XUpdateBPatchWnd.h"

namespace qvconsole {

CXUpdateBPatchWnd::CXUpdateBPatchWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
