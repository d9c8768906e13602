/*
 * Shows the link's log in a dialog and keeps the link informed whether that dialog is visible.
 * Lines logged earlier are copied in the constructor, and later ones arrive through AppendLine.
 * The link can ask for the window through its reveal handler, which holds a pointer to this view
 * until the destructor removes it.
 */
#include "console/shell/RMClientView.h"

#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "console/platform/RMClientWnd.h"

#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace qvconsole {

CRMClientView::CRMClientView(CRMClientWnd& link, QWidget* parent)
    : QDialog(parent), m_link(link), m_pList(new QListWidget(this))
{
    setWindowTitle(qvtext::GbkToQString("远程通讯模块"));
    m_pList->setObjectName(QStringLiteral("1000"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList);
    resize(720, 420);
    for (const auto& line : m_link.LogLines())
        m_pList->addItem(qvtext::GbkToQString(line));
    m_link.SetRevealHandler([this] { ShowWindow(); });
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        qvui::RunPopupMenu(MakeLogMenu(), m_pList->viewport()->mapToGlobal(at));
    });
}

std::unique_ptr<QMenu> CRMClientView::MakeLogMenu()
{
    // The caller owns the menu, although the view is its parent. The action's own connection does
    // the clearing, so whoever runs the menu can ignore the result.
    auto menu = std::make_unique<QMenu>(this);
    QAction* clear = menu->addAction(qvtext::GbkToQString("清空消息"));
    clear->setData(kIdClearLog);
    connect(clear, &QAction::triggered, this, [this] { ClearMessages(); });
    return menu;
}

void CRMClientView::ClearMessages()
{
    m_pList->clear();
    // The link's log is emptied too, or a view created later would load the old lines again.
    m_link.ClearLog();
}

CRMClientView::~CRMClientView()
{
    m_link.SetRevealHandler({});
    // Reported here directly, because a hide during the base destructor no longer reaches this
    // class's hideEvent.
    m_link.SetVisible(false);
}

void CRMClientView::AppendLine(const std::string& line)
{
    // The check comes before the append. With a limit of 1024 the list can reach 1025 lines; the
    // next call then clears it and leaves just the new line.
    if (m_pList->count() > static_cast<int>(CRMClientWnd::kLogMaxLines))
        m_pList->clear();
    m_pList->addItem(qvtext::GbkToQString(line));
    m_pList->scrollToBottom();
}

void CRMClientView::ShowWindow()
{
    show();
    raise();
}

void CRMClientView::showEvent(QShowEvent* event)
{
    m_link.SetVisible(true);
    QDialog::showEvent(event);
}

void CRMClientView::hideEvent(QHideEvent* event)
{
    m_link.SetVisible(false);
    QDialog::hideEvent(event);
}

} // namespace qvconsole
