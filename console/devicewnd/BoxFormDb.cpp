#include "console/devicewnd/BoxFormDb.h"

namespace qvconsole {

CBoxFormDb::CBoxFormDb(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
