#include "console/devicewnd/BoxFormCJ.h"

namespace qvconsole {

CBoxFormCJ::CBoxFormCJ(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
