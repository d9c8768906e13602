#pragma once
// How the device windows reach the console's platform link window, which the shell owns.
// The shell installs a getter at start-up; tests install their own link.
#include <functional>

namespace qvconsole {

class CRMClientWnd;

// The link window, null while there is none.
CRMClientWnd* DeviceWndLink();
void SetDeviceWndLinkGetter(std::function<CRMClientWnd*()> getter);

} // namespace qvconsole
