#include "console/devicewnd/BoxFormDX.h"

namespace qvconsole {

CBoxFormDX::CBoxFormDX(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
