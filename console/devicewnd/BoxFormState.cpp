#include "console/devicewnd/BoxFormState.h"

namespace qvconsole {

CBoxFormState::CBoxFormState(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
