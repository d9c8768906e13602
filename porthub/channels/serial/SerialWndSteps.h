#pragma once
// Steps the two serial run windows (kinds 0 and 5) take alike.
#include <cstdint>

#include "common/sys/MsgTarget.h"

namespace qvporthub {

class CModule;
class CRunWndBase;
class CVspcPort;

// WM_VSPC_EVENT and WM_VSPC_ERROR: the sent counters into the channel and 1022 / 1027, or
// the error box. False for other messages (WM_VSPC_DATA is the kind's).
bool OnVspcNotice(CRunWndBase& wnd, CModule& module, CVspcPort& port, std::uint32_t code,
                  qvsys::WPARAM wParam);
// The port's sent counters into the channel and 1022 / 1027.
void ShowSentCounters(CRunWndBase& wnd, CModule& module, const CVspcPort& port);
// The port's end at Stop: the notice when a program still holds it, else the error, if any.
void ShowPortCloseResult(std::uint32_t error, CRunWndBase& wnd);
// After an accepted settings dialog on a stopped channel: the list is dirty, and the title,
// speed, hotlink and timeout show the stored values; the navigation pane renews the line.
void RefreshAfterSettings(CRunWndBase& wnd, CModule& module);

} // namespace qvporthub
