#include "console/devicewnd/BoxFormRTLog.h"

namespace qvconsole {

CBoxFormRTLog::CBoxFormRTLog(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
