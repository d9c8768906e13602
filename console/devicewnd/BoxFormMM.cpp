#include "console/devicewnd/BoxFormMM.h"

namespace qvconsole {

CBoxFormMM::CBoxFormMM(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
