#include "console/devicewnd/BoxFormEzApp.h"

namespace qvconsole {

CBoxFormEzApp::CBoxFormEzApp(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
