#include "console/devicewnd/BoxFormAPE.h"

namespace qvconsole {

CBoxFormAPE::CBoxFormAPE(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
