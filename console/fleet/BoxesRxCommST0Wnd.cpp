#include "console/fleet/BoxesRxCommST0Wnd.h"

namespace qvconsole {

CBoxesRxCommST0Wnd::CBoxesRxCommST0Wnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
