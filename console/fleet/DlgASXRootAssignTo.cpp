#include "console/fleet/DlgASXRootAssignTo.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/model/CsvReader.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;
using qvtext::QStringToGbk;
using qvtext::TrimStdString;

CDlgASXRootAssignTo::CDlgASXRootAssignTo(const std::string& sn, const std::string& name,
                                         const std::string& description, CZZModule* lent, QWidget* parent)
    : CZZDlg(kTemplateId, "ROOT指派", lent, parent)
{
    auto* single = new QGroupBox(GbkToQString("单设备指派"), this);
    auto* singleForm = new QFormLayout(single);
    singleForm->addRow(AddLabel("SN:"), AddEdit(1034, true));
    singleForm->addRow(AddLabel("名称:"), AddEdit(1036, true));
    singleForm->addRow(AddLabel("描述:"), AddEdit(1037, true));
    singleForm->addRow(QString(), AddButton(1097, "单设备指派 提交", [this] { OnAssignDevice(); }));
    auto* target = new QHBoxLayout;
    target->addWidget(AddLabel("指派目标EID组名称:"));
    target->addWidget(AddEdit(1096), 1);
    auto* batch = new QHBoxLayout;
    batch->addWidget(AddLabel("批量操作:  (csv格式:SN;Name)"));
    batch->addWidget(AddButton(1082, "加载文件", [this] { OnLoadFile(); }));
    batch->addStretch();
    m_pImport = AddReport(1095, {{"序号", 40}, {"导入名称", 90}, {"设备名称", 120}, {"SN", 160}, {"描述", 160}});
    ConnectContextMenu(m_pImport, 1095);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(AddStatusLine(1035), 1);
    bottom->addWidget(AddButton(1, "确定退出"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(target);
    layout->addWidget(single);
    layout->addLayout(batch);
    layout->addWidget(m_pImport, 1);
    layout->addLayout(bottom);
    resize(640, 560);

    InitLink(App().m_strServer, App().m_nServerPort);
    if (sn.empty())
        Control(1097)->setEnabled(false);
    SetControlText(1096, App().m_strLastAssignText);
    SetControlText(1034, sn);
    SetControlText(1036, name);
    SetControlText(1037, description);
}

void CDlgASXRootAssignTo::done(int result)
{
    // Button 1, the close box and Esc all end here: the target is remembered for next time.
    App().m_strLastAssignText = Trimmed(1096);
    CZZDlg::done(result);
}

std::string CDlgASXRootAssignTo::Target()
{
    const std::string target = Trimmed(1096);
    if (target.empty() || !qvtext::IsValidAccountName(target) ||
        qvtext::CompareNoCase(target.c_str(), "Root") == 0) {
        qvsys::QvMessageBox("指派目标应用名称错误!", "提示", qvsys::MB_OK, this);
        return {};
    }
    return target;
}

void CDlgASXRootAssignTo::OnAssignDevice()
{
    const std::string target = Target();
    if (target.empty())
        return;
    const std::string sn = Trimmed(1034);
    if (sn.empty()) {
        qvsys::QvMessageBox("设备SN异常!", "提示", qvsys::MB_OK, this);
        return;
    }
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_ROOT_ASSIGN;
    msg.strName = target;
    msg.strKey = sn;
    CallAndReport(msg, 10);
}

void CDlgASXRootAssignTo::OnLoadFile()
{
    const std::filesystem::path dir = App().m_strAppDir;
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(dir.string()),
                                                      GbkToQString("模板文件(*.csv)") + QStringLiteral(" (*.csv)"));
    if (file.isEmpty())
        return;
    const std::filesystem::path path(file.toStdString());
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        LoadTemplate(path);
}

bool CDlgASXRootAssignTo::LoadTemplate(const std::filesystem::path& file)
{
    TCsvReader reader;
    if (!reader.Open(file))
        return false;
    m_pImport->clear();
    m_nSelRow = -1;
    m_pImport->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> rows;
    std::vector<std::string> fields;
    int n = 0;
    while (reader.ReadRow(fields)) {
        if (fields.size() < 2 || fields[0].empty() || fields[1].empty())
            continue;
        auto* item = new QTreeWidgetItem;
        item->setText(kColNo, QString::number(++n));
        item->setText(kColImportName, GbkToQString(TrimStdString(fields[1])));
        item->setText(kColSN, GbkToQString(TrimStdString(fields[0])));
        rows.append(item);
    }
    m_pImport->addTopLevelItems(rows);
    m_pImport->setUpdatesEnabled(true);
    reader.Close();
    return true;
}

void CDlgASXRootAssignTo::SelectRow(int row)
{
    m_nSelRow = SelectOnly(m_pImport, row);
}

std::unique_ptr<QMenu> CDlgASXRootAssignTo::ContextMenu(int)
{
    m_nSelRow = FirstSelectedRow(m_pImport);
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](const char* text, int id) { AddMenuCommand(*menu, text, id); };
    add("检索检查", kCmdCheck);
    if (m_nSelRow >= 0) {
        menu->addSeparator();
        add("指派当前", kCmdAssignOne);
    }
    menu->addSeparator();
    add("指派全部有效设备", kCmdAssignAll);
    return menu;
}

void CDlgASXRootAssignTo::AssignRow(int row, const std::string& target, bool quietWithoutSN)
{
    QTreeWidgetItem* item = m_pImport->topLevelItem(row);
    if (!item)
        return;
    const std::string sn = TrimStdString(QStringToGbk(item->text(kColSN)));
    if (sn.empty()) {
        if (!quietWithoutSN)
            qvsys::QvMessageBox("设备SN异常!", "提示", qvsys::MB_OK, this);
        return;
    }
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_ROOT_ASSIGN;
    msg.strName = target;
    msg.strKey = sn;
    if (const int err = CallZZ(msg, 8); err != 0)
        ReportFailure(err);
    else
        ReportResponse(msg.nResult, ZzFormat("%s %s", QStringToGbk(item->text(kColImportName)).c_str(),
                                             msg.strInfo.c_str()));
    msg.Clear();
}

void CDlgASXRootAssignTo::OnCommand(int id)
{
    switch (id) {
    case kCmdCheck: {
        CXDb* db = App().m_pXDb.get();
        for (int row = 0; row < m_pImport->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = m_pImport->topLevelItem(row);
            const std::string sn = QStringToGbk(item->text(kColSN));
            const CXBox* box = !sn.empty() && db ? db->FindBox(sn) : nullptr;
            item->setText(kColName, box ? GbkToQString(box->m_strName) : QString());
            item->setText(kColSN, box ? GbkToQString(box->m_strSN) : QString());
            item->setText(kColDesc, box ? GbkToQString(box->m_strDesc) : QString());
        }
        return;
    }
    case kCmdAssignOne: {
        if (!m_pImport->topLevelItem(m_nSelRow))
            return;
        const std::string target = Target();
        if (!target.empty())
            AssignRow(m_nSelRow, target, false);
        return;
    }
    case kCmdAssignAll: {
        const std::string target = Target();
        if (target.empty())
            return;
        for (int row = 0; row < m_pImport->topLevelItemCount(); ++row)
            AssignRow(row, target, true);
        return;
    }
    default:
        return;
    }
}

} // namespace qvconsole
