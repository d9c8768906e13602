#include "console/devicewnd/BoxFormTmJitter.h"

namespace qvconsole {

CBoxFormTmJitter::CBoxFormTmJitter(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
