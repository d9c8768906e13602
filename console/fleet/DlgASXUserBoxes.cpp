/*
 * Shows the devices of one account in a list that offers no editing. The constructor builds the
 * controls, sets up the link and starts the load timer. The load request carries the group in
 * strName and the account in strKey, and OnLoadReply decodes the answer into m_boxes and rebuilds
 * the rows from it.
 */
#include "console/fleet/DlgASXUserBoxes.h"

#include "common/text/qt/QtText.h"
#include "console/model/VQAppState.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvconsole {

CDlgASXUserBoxes::CDlgASXUserBoxes(const std::string& group, const std::string& account, CZZModule* lent,
                                   QWidget* parent)
    : CZZDlg(kTemplateId, "用户设备列表", lent, parent), m_strGroup(group), m_strAccount(account)
{
    m_bLoadPending = true;
    auto* top = new QHBoxLayout;
    top->addWidget(AddLabel("EID组:"));
    top->addWidget(AddEdit(1042, true));
    top->addWidget(AddLabel("账号:"));
    top->addWidget(AddEdit(1036, true));
    top->addStretch();
    top->addWidget(AddButton(1, "退出"));
    m_pList = AddReport(1094, {{"序号", 40}, {"SN", 240}, {"UID", 40}, {"状态", 40}, {"名称", 100},
                               {"描述:别名", 160}, {"绑定码", 200}});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pList);
    layout->addWidget(AddStatusLine(1034));
    resize(860, 420);
    SetControlText(1042, group);
    SetControlText(1036, account);
    InitLink(App().m_strServer, App().m_nServerPort);
    StartLoadTimer();
}

std::int32_t CDlgASXUserBoxes::LoadCode() const
{
    return ZZ_REQ_USER_BOXES;
}

void CDlgASXUserBoxes::FillLoadRequest(TZZFnMsg& msg)
{
    msg.strName = m_strGroup;
    msg.strKey = m_strAccount;
}

void CDlgASXUserBoxes::OnLoadReply(const TZZFnMsg& msg)
{
    m_pList->clear();
    // Emptied before decoding, so a reload cannot mix devices of the previous answer with the new
    // ones.
    m_boxes.clear();
    DecodeUserBoxes(msg.body, m_boxes);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Repainting is off while rows are added, so a long list is drawn once and not row by row.
    m_pList->setUpdatesEnabled(false);
    int n = 0;
    for (const auto& [key, b] : m_boxes) {
        auto* item = new QTreeWidgetItem(m_pList);
        // The order follows the columns given to AddReport, and the loop bound 7 is the number of
        // texts. Numbering starts at 1, and the state is padded to four hex digits, so 18 appears
        // as 0012.
        const std::string cols[] = {ZzFormat("%d", ++n), b->sn, ZzFormat("%d", b->uid),
                                    ZzFormat("%04X", static_cast<unsigned>(b->state)), b->name, b->description,
                                    b->bindingCode};
        for (int i = 0; i < 7; ++i)
            item->setText(i, qvtext::GbkToQString(cols[i]));
    }
    m_pList->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

} // namespace qvconsole
