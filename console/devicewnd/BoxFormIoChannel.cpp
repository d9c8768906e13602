#include "console/devicewnd/BoxFormIoChannel.h"

namespace qvconsole {

CBoxFormIoChannel::CBoxFormIoChannel(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent) {}

} // namespace qvconsole
