#include "console/devicewnd/BoxFormSOE.h"

namespace qvconsole {

CBoxFormSOE::CBoxFormSOE(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
