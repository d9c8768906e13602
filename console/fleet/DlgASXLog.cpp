/*
 * Loads the operation log of the logged-on account's app and lists it, one row per entry.
 * FillLoadRequest names the app and the user, and OnLoadReply replaces the records and the rows
 * together. The refresh command only marks a new load as pending, so the list changes when the
 * next reply arrives.
 */
#include "console/fleet/DlgASXLog.h"
#include "common/ui/ColumnFit.h"

#include "common/text/qt/QtText.h"
#include "console/model/VQAppState.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;

CDlgASXLog::CDlgASXLog(QWidget* parent) : CZZDlg(kTemplateId, "权限日志", nullptr, parent)
{
    // Set before the load timer starts, so the first load needs no refresh command.
    m_bLoadPending = true;
    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(AddButton(1, "退出"));
    m_pList = AddReport(1000, {{"时间", 140}, {"项目", 160}, {"操作源", 100}, {"KEY", 80}, {"PARAM", 140},
                               {"RTCode", 50}, {"结果", 260}});
    // A default stamp is formatted as a sample, so the column's width follows the text format
    // instead of the fixed 140.
    qvui::FitColumnToText(*m_pList, 0, qvtext::GbkToQString(ZzStampText({})));
    ConnectContextMenu(m_pList, 1000);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pList);
    layout->addWidget(AddStatusLine(1034));
    resize(960, 520);
    InitLink(App().m_strServer, App().m_nServerPort);
    StartLoadTimer();
}

std::int32_t CDlgASXLog::LoadCode() const
{
    return ZZ_REQ_OPLOG_QUERY;
}

void CDlgASXLog::FillLoadRequest(TZZFnMsg& msg)
{
    msg.strName = App().m_strEnt;
    msg.strKey = App().m_strUser;
}

void CDlgASXLog::OnLoadReply(const TZZFnMsg& msg)
{
    m_log.clear();
    m_pList->clear();
    // A row index from the old list means nothing in the new one.
    m_nSelRow = -1;
    DecodeOpLog(msg.body, m_log);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Updates stay off while the rows are built and inserted in one call, so a long log is not
    // repainted row by row.
    m_pList->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> rows;
    for (const TASXOpLog& e : m_log) {
        auto* item = new QTreeWidgetItem;
        // One text per column, in the order given to AddReport; a further column needs a change
        // there, here and in the loop bound below. Item code 7 shows as [007], and source a with
        // number 3 and target b as a [3]->b.
        const std::string cols[] = {ZzStampText(e.time),
                                    ZzFormat("[%03d] %s", e.itemCode, e.item.c_str()),
                                    ZzFormat("%s [%d]->%s", e.source.c_str(), e.sourceNo, e.target.c_str()),
                                    e.key,
                                    e.param,
                                    ZzFormat("%d", e.rtCode),
                                    e.result};
        for (int i = 0; i < 7; ++i)
            item->setText(i, GbkToQString(cols[i]));
        rows.append(item);
    }
    m_pList->addTopLevelItems(rows);
    qvui::WidenColumnToContents(*m_pList, 2); // the source and target accounts have no fixed length
    m_pList->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

std::unique_ptr<QMenu> CDlgASXLog::ContextMenu(int)
{
    m_nSelRow = FirstSelectedRow(m_pList);
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(GbkToQString("在线日志刷新"))->setData(kCmdRefresh);
    return menu;
}

void CDlgASXLog::OnCommand(int id)
{
    if (id == kCmdRefresh)
        SetLoadPending();
}

} // namespace qvconsole
