#include "console/fleet/BoxesExportAWnd.h"

namespace qvconsole {

CBoxesExportAWnd::CBoxesExportAWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
