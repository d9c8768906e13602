#include "console/devicewnd/BoxFormRxRep.h"

namespace qvconsole {

CBoxFormRxRep::CBoxFormRxRep(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
