/*
 * Formats time-stamped lines and shows them in three lists, one per tab. A line arrives through
 * WriteLine, which finds the list, has FormatLine build the text and converts it from GBK for Qt.
 * A line that waited in a queue brings its own TOutputMsg stamp, while a direct one is stamped as
 * it is written. Tab numbers are checked in List and SetActiveTab, so a bad number does nothing.
 */
#include "console/shell/OutputPane.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"

#include <QContextMenuEvent>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

TOutputMsg TOutputMsg::Now()
{
    // One reading for both fields, so the milliseconds belong to the second they follow.
    const std::int64_t wallMs = qvsys::CurrentClock().WallMs();
    TOutputMsg msg;
    // Division in C++ truncates toward zero, so a time before 1970 leaves a negative remainder.
    // For example, -1 ms first gives 0 s and -1 ms, which the correction turns into -1 s and 999
    // ms.
    std::int64_t seconds = wallMs / 1000;
    std::int64_t ms = wallMs % 1000;
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    msg.m_tmTime = static_cast<std::int32_t>(seconds);
    msg.m_nMilliseconds = static_cast<int>(ms);
    return msg;
}

CMainPanelOutputListCtrl::CMainPanelOutputListCtrl(QWidget* parent) : QListWidget(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
}

void CMainPanelOutputListCtrl::OnCommand(int command)
{
    if (command == kCmdClear) {
        clear();
    } else if (command == kCmdHidePane) {
        // The dock is some way up, since the tab widget and the pane lie between it and the list.
        // The nearest dock is hidden; without one the command does nothing.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* dock = qobject_cast<QDockWidget*>(w)) {
                dock->hide();
                break;
            }
        }
    }
}

void CMainPanelOutputListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    setFocus();
    // The menu belongs to the console's MDI frame; elsewhere the list has none.
    auto* frame = qobject_cast<QMainWindow*>(window());
    if (!frame || !qobject_cast<QMdiArea*>(frame->centralWidget()))
        return;
    auto menu = std::make_unique<QMenu>(this);
    QAction* clear = menu->addAction(qvtext::GbkToQString("清除(&C)"));
    // RunPopupMenu takes over the menu, so the action may be gone when it returns. Compare its
    // address only and do not dereference it.
    if (qvui::RunPopupMenu(std::move(menu), event->globalPos()) == clear)
        OnCommand(kCmdClear);
}

CMainPanelOutput::CMainPanelOutput(QWidget* parent) : QWidget(parent), m_pTabs(new QTabWidget(this))
{
    // The position of a caption is its tab number, which callers pass as a bare 0, 1 or 2.
    static const char* const kCaptions[kTabCount] = {"通讯", "平台", "本地"};
    m_pTabs->setDocumentMode(true); // the flat look of the pane's tab control
    for (int i = 0; i < kTabCount; ++i) {
        // Qt's parent chain owns the lists; m_lists only points to them for access by number.
        m_lists[i] = new CMainPanelOutputListCtrl(m_pTabs);
        m_pTabs->addTab(m_lists[i], qvtext::GbkToQString(kCaptions[i]));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pTabs);
}

std::string CMainPanelOutput::FormatLine(const std::string& module, const std::string& line,
                                         const TOutputMsg* msg)
{
    // Using the message's own stamp keeps the time at which the line was posted, however late the
    // UI thread writes it.
    const qvsys::SYSTEMTIME st =
        msg ? qvsys::ToLocalTime(msg->m_tmTime, msg->m_nMilliseconds) : qvsys::GetLocalTime();
    // Milliseconds are padded to three digits, so 7 appears as 007. Both texts go in as C strings
    // and would end at an embedded null character.
    return qvtext::FormatStdStringAny("%04d-%02d-%02d %02d:%02d:%02d %03d %s %s", st.wYear,
                                      st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                                      st.wMilliseconds, module.c_str(), line.c_str());
}

void CMainPanelOutput::WriteLine(const std::string& module, const std::string& line,
                                 const TOutputMsg* msg, int tab)
{
    CMainPanelOutputListCtrl* list = List(tab);
    if (!list)
        return;
    list->addItem(qvtext::GbkToQString(FormatLine(module, line, msg)));
    // The pane keeps a short window of lines: once past the limit it starts over empty.
    if (list->count() > kMaxLines)
        list->clear();
    else
        list->scrollToBottom();
}

void CMainPanelOutput::RevealPane()
{
    QWidget* target = this;
    // QDockWidget::setWidget makes the dock the pane's direct parent, so looking one level up is
    // enough.
    if (auto* dock = qobject_cast<QDockWidget*>(parentWidget()))
        target = dock;
    if (target->isHidden()) {
        // The attribute must be set before show(), or the pane could take the activation from the
        // window the operator is typing in.
        target->setAttribute(Qt::WA_ShowWithoutActivating, true);
        target->show();
    }
}

void CMainPanelOutput::SetActiveTab(int tab)
{
    if (tab >= 0 && tab < kTabCount)
        m_pTabs->setCurrentIndex(tab);
}

int CMainPanelOutput::ActiveTab() const
{
    return m_pTabs->currentIndex();
}

CMainPanelOutputListCtrl* CMainPanelOutput::List(int tab) const
{
    // LineCount and LineText rely on this check and treat null as a tab without lines.
    return (tab >= 0 && tab < kTabCount) ? m_lists[tab] : nullptr;
}

int CMainPanelOutput::LineCount(int tab) const
{
    const CMainPanelOutputListCtrl* list = List(tab);
    return list ? list->count() : 0;
}

std::string CMainPanelOutput::LineText(int tab, int row) const
{
    const CMainPanelOutputListCtrl* list = List(tab);
    if (!list || row < 0 || row >= list->count())
        return {};
    return qvtext::QStringToGbk(list->item(row)->text());
}

} // namespace qvconsole
