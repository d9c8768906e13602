#include "console/devicewnd/BoxFormPSet.h"

namespace qvconsole {

CBoxFormPSet::CBoxFormPSet(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
