/*
 * Holds one getter for the whole process and calls it on every lookup, so a replaced link window
 * is picked up without caching.
 */
#include "console/devicewnd/DeviceWndHost.h"

namespace qvconsole {

namespace {
std::function<CRMClientWnd*()>& Getter()
{
    static std::function<CRMClientWnd*()> getter;
    return getter;
}
} // namespace

CRMClientWnd* DeviceWndLink()
{
    const auto& getter = Getter();
    return getter ? getter() : nullptr;
}

void SetDeviceWndLinkGetter(std::function<CRMClientWnd*()> getter)
{
    Getter() = std::move(getter);
}

} // namespace qvconsole
