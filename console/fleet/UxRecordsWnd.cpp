#include "console/fleet/UxRecordsWnd.h"

namespace qvconsole {

CUxRecordsWnd::CUxRecordsWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
