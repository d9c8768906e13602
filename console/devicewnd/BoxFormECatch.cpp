#include "console/devicewnd/BoxFormECatch.h"

namespace qvconsole {

CBoxFormECatch::CBoxFormECatch(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
