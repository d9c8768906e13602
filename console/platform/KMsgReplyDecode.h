#pragma once
// Helpers of the KMsg reply handling: the device-window notice and the decoders of the
// replies that have no reader in common/wire. A decoder returns false for a cut or
// refused reply and then leaves its target untouched.
#include <cstdint>
#include <deque>

#include "common/wire/AppEvent.h"
#include "common/wire/KMsg.h"
#include "common/wire/UxRecord.h"

namespace qvconsole {

class CXBox;

namespace kmsgreply {

// WM_BOX_DATA(page, sub) to the gateway's device window; nothing while it is not open.
void PostBoxData(const CXBox& box, std::int32_t page, std::int32_t sub);

// int32 count, then the events; false when the data ends early.
bool ReadAppEvents(const qvwire::TKMsg& msg, std::deque<qvwire::TAppEvent>& events);
// int32 count, then the operation records; false when the data ends early.
bool ReadUxRecords(const qvwire::TKMsg& msg, std::deque<qvwire::TUxRecord>& records);
// Loads the gateway's channel list from the reply; false (and the list as it was) when the
// reply is cut or its leading result is not 0.
bool LoadChannelList(const qvwire::TKMsg& msg, CXBox& box);

} // namespace kmsgreply
} // namespace qvconsole
