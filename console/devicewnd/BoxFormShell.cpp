#include "console/devicewnd/BoxFormShell.h"

namespace qvconsole {

CBoxFormShell::CBoxFormShell(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
