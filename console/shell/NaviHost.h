#pragma once
// What the navigation pane asks of the main frame: the platform link, the device windows and
// the fleet windows its menu opens. The defaults answer "not available"; the pane shows
// such menu items disabled and does nothing for them.
namespace qvconsole {

class CRMClientWnd;
class CXBox;

class INaviHost {
public:
    virtual ~INaviHost() = default;

    // The platform link window, null while there is none.
    virtual CRMClientWnd* RMClient() { return nullptr; }

    // Device windows: open (the caller shows the wait cursor), close the open one, bring
    // the open one to the top.
    virtual bool CanOpenBoxWindows() { return false; }
    virtual void OpenBoxWindow(CXBox& /*box*/) {}
    virtual void CloseBoxWindow(CXBox& /*box*/) {}
    virtual void RaiseBoxWindow(CXBox& /*box*/) {}

    // The fleet commands of a device leaf: 51007 configuration sheet, 51010 maintenance,
    // 51011 Root assignment, 51012 state change, 51014 automatic upgrade.
    virtual bool CanRun(int /*commandId*/) { return false; }
    virtual void Run(int /*commandId*/, CXBox& /*box*/) {}
};

} // namespace qvconsole
