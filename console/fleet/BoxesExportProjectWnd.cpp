#include "console/fleet/BoxesExportProjectWnd.h"

namespace qvconsole {

CBoxesExportProjectWnd::CBoxesExportProjectWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
