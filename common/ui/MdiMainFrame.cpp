#include "common/ui/MdiMainFrame.h"

#include "common/text/qt/QtText.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QSystemTrayIcon>

namespace qvui {

CMdiMainFrame::CMdiMainFrame()
{
    m_pMdi = new QMdiArea(this);
    // Scroll bars keep the children's minimum sizes inside the area: without them the area's
    // own minimum grows with tiled children and drags the frame off the screen.
    m_pMdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_pMdi);
}

CMdiMainFrame::~CMdiMainFrame() = default;

QAction* CMdiMainFrame::AddCommand(QMenu* menu, int id, const char* gbkText)
{
    auto* action = new QAction(qvtext::GbkToQString(gbkText), this);
    action->setData(id);
    QObject::connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    if (menu)
        menu->addAction(action);
    m_actions[id] = action;
    return action;
}

QAction* CMdiMainFrame::Action(int id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMdiMainFrame::RemoveTray()
{
    if (m_pTray) {
        m_pTray->hide();
        delete m_pTray;
        m_pTray = nullptr;
    }
}

void CMdiMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_bShutDown) {
        event->accept();
        return;
    }
    event->ignore();
    OnClosePath();
}

} // namespace qvui
