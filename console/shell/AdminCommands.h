#pragma once
// The console's commands of the 权限系统 menu, the navigator's Root assignment of one device
// and the logon dialog's register and help buttons: each opens its administration dialog
// modally on a ZZ link of its own.
#include "console/shell/RMLogonDlg.h"

#include <cstdint>

class QWidget;

namespace qvconsole {

class CXBox;

// True when id is one of the menu's commands; enabled then says whether the rights allow it.
bool AdminCommandState(int id, std::uint32_t rights, bool& enabled);
// Runs the command when it is one of the menu's and the rights allow it; false otherwise.
bool RunAdminCommand(int id, QWidget* parent);

// Navigator command 51011 (Root assignment of the device).
bool CanAssignToApp(std::uint32_t rights);
void RunAssignToApp(const CXBox& box, QWidget* parent);

// The logon dialog's "注册EID组", "注册账号" and "何谓"EID组"?".
TLogonAdminDialogs MakeLogonAdminDialogs();

} // namespace qvconsole
