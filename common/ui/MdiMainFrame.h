#pragma once
// CMdiMainFrame: what the programs' MDI main windows share: the MDI area, the commands of
// menus, toolbar and tray by id, the navigation and output docks, the tray icon, the
// registry entry by which other programs find the window, and the close box, which takes
// the program's own close path until the frame has been shut down.
#include "common/sys/MsgTarget.h"
#include "common/sys/WindowRegistry.h"

#include <QMainWindow>

#include <map>

class QAction;
class QCloseEvent;
class QDockWidget;
class QMdiArea;
class QMenu;
class QSystemTrayIcon;

namespace qvui {

class CMdiMainFrame : public QMainWindow, public qvsys::CMsgTarget {
public:
    ~CMdiMainFrame() override;

    // A menu, toolbar or tray command by id (what a click does).
    virtual void RunCommand(int id) = 0;
    // The close box and the close system command.
    virtual void OnClosePath() = 0;

    QAction* Action(int id) const;
    bool IsShutDown() const { return m_bShutDown; }
    QDockWidget* OutputDock() const { return m_pOutputDock; }
    qvsys::WindowId WindowId() const { return m_registry.Id(); }

protected:
    // Makes the MDI area the central widget.
    CMdiMainFrame();

    // An action that runs RunCommand(id), put into menu when there is one.
    QAction* AddCommand(QMenu* menu, int id, const char* gbkText);
    // Takes the tray icon away (the program is ending).
    void RemoveTray();
    void closeEvent(QCloseEvent* event) override;

    qvsys::CWindowRegistry m_registry;
    QMdiArea* m_pMdi = nullptr;
    QDockWidget* m_pNaviDock = nullptr;
    QDockWidget* m_pOutputDock = nullptr;
    std::map<int, QAction*> m_actions;
    QSystemTrayIcon* m_pTray = nullptr;
    QMenu* m_pTrayMenu = nullptr;
    bool m_bShutDown = false;
};

} // namespace qvui
