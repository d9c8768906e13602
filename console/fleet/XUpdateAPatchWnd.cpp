#include "console/fleet/XUpdateAPatchWnd.h"

namespace qvconsole {

CXUpdateAPatchWnd::CXUpdateAPatchWnd(QWidget* parent) : CFleetWnd(kTemplateId, kCaption, parent) {}

} // namespace qvconsole
