#include "console/devicewnd/BoxFormUDb.h"

namespace qvconsole {

CBoxFormUDb::CBoxFormUDb(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
