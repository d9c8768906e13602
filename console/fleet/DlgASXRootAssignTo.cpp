/*
 * Assigns devices to a target app by SN, either the one passed to the constructor or those
 * imported from a template. LoadTemplate fills m_rows, and the model draws its cells from there
 * through ImportCell, so the model is emptied before the rows change and given the new count
 * afterwards. The check command completes the rows from the local device database. Both ways get
 * the target from Target and send the same request code, one device per request.
 */
#include "console/fleet/DlgASXRootAssignTo.h"

#include "console/fleet/ASXReportModel.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/FileChooser.h"
#include "console/model/CsvReader.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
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
    m_pImport = AddModelReport(1095, {{"序号", 40}, {"导入名称", 90}, {"设备名称", 120}, {"SN", 160}, {"描述", 160}},
                               m_pImportModel);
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
    // Without an SN there is no single device to assign, but the batch part stays usable.
    if (sn.empty())
        Control(1097)->setEnabled(false);
    // Offers the target that done stored when the dialog was last closed.
    SetControlText(1096, App().m_strLastAssignText);
    SetControlText(1034, sn);
    SetControlText(1036, name);
    SetControlText(1037, description);
}

CDlgASXRootAssignTo::~CDlgASXRootAssignTo()
{
    // The rows go before the view does.
    m_pImportModel->Reset(0, {});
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
    // An empty return tells the callers to stop. That is unambiguous because an empty target is
    // itself refused. Root is refused in any mix of upper and lower case.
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
    const std::optional<std::filesystem::path> file =
        qvui::ChooseOpenFile("模板文件(*.csv)|*.csv|", App().m_strAppDir, this);
    // With an error_code the existence test reports a path it cannot examine as absent instead of
    // throwing.
    std::error_code ec;
    if (file && std::filesystem::exists(*file, ec))
        LoadTemplate(*file);
}

bool CDlgASXRootAssignTo::LoadTemplate(const std::filesystem::path& file)
{
    TCsvReader reader;
    if (!reader.Open(file))
        return false;
    // The model drops to zero rows first, because its callback indexes m_rows and would read past
    // the end once they are cleared.
    m_pImportModel->Reset(0, {});
    m_rows.clear();
    m_nSelRow = -1;
    std::vector<std::string> fields;
    while (reader.ReadRow(fields)) {
        // The SN is the first field and the name the second; a line lacking either is skipped. The
        // test comes before the trimming, so a field of blanks passes and ends up empty, a case
        // AssignRow handles for the SN.
        if (fields.size() < 2 || fields[0].empty() || fields[1].empty())
            continue;
        TImportRow row;
        // Counts accepted rows, not lines of the file: of three lines whose second has no SN, the
        // rows get numbers 1 and 2.
        row.number = static_cast<int>(m_rows.size()) + 1;
        row.importName = TrimStdString(fields[1]);
        row.sn = TrimStdString(fields[0]);
        m_rows.push_back(std::move(row));
    }
    reader.Close();
    // The callback reads m_rows by index whenever a cell is wanted, so the count given here has to
    // equal its size until the next Reset.
    m_pImportModel->Reset(static_cast<int>(m_rows.size()),
                          [this](int row, int column) { return ImportCell(row, column); });
    return true;
}

std::string CDlgASXRootAssignTo::ImportCell(int row, int column) const
{
    // There is no range check here; the index is valid as long as the model's row count matches
    // m_rows.
    const TImportRow& r = m_rows[static_cast<std::size_t>(row)];
    switch (column) {
    case kColNo:
        return ZzFormat("%d", r.number);
    case kColImportName:
        return r.importName;
    case kColName:
        return r.name;
    case kColSN:
        return r.sn;
    case kColDesc:
        return r.description;
    default:
        return {};
    }
}

void CDlgASXRootAssignTo::SelectRow(int row)
{
    m_nSelRow = SelectOnly(m_pImport, row);
}

std::unique_ptr<QMenu> CDlgASXRootAssignTo::ContextMenu(int)
{
    // Recorded for kCmdAssignOne, which is offered only when a row is selected.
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
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    const TImportRow& r = m_rows[static_cast<std::size_t>(row)];
    const std::string sn = TrimStdString(r.sn);
    // In a run over the whole list a message box for each row without an SN would hold up the
    // rest, so those rows are passed over silently. A row the user picked gets the message.
    if (sn.empty()) {
        if (!quietWithoutSN)
            qvsys::QvMessageBox("设备SN异常!", "提示", qvsys::MB_OK, this);
        return;
    }
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_ROOT_ASSIGN;
    msg.strName = target;
    msg.strKey = sn;
    // The imported name leads the status text, so the user can tell which device of a batch the
    // answer belongs to.
    if (const int err = CallZZ(msg, 8); err != 0)
        ReportFailure(err);
    else
        ReportResponse(msg.nResult, ZzFormat("%s %s", r.importName.c_str(), msg.strInfo.c_str()));
    msg.Clear();
}

void CDlgASXRootAssignTo::OnCommand(int id)
{
    switch (id) {
    case kCmdCheck: {
        CXDb* db = App().m_pXDb.get();
        for (TImportRow& r : m_rows) {
            // The row is looked up by its SN before that SN is overwritten. A row with no match,
            // or any row when there is no database, loses its name, SN and description, so
            // assigning all skips it. It can be matched again only after the template is reloaded.
            const CXBox* box = !r.sn.empty() && db ? db->FindBox(r.sn) : nullptr;
            r.name = box ? box->m_strName : std::string();
            r.sn = box ? box->m_strSN : std::string();
            r.description = box ? box->m_strDesc : std::string();
        }
        // The number of rows has not changed, so the cells are refreshed without a Reset.
        m_pImportModel->Refresh();
        return;
    }
    case kCmdAssignOne: {
        // Checked again because the rows may have been replaced since the index was recorded.
        if (m_nSelRow < 0 || m_nSelRow >= static_cast<int>(m_rows.size()))
            return;
        const std::string target = Target();
        if (!target.empty())
            AssignRow(m_nSelRow, target, false);
        return;
    }
    case kCmdAssignAll: {
        // Read once before the loop, so a bad target gives one message and not one for each row.
        const std::string target = Target();
        if (target.empty())
            return;
        // A failure is reported inside AssignRow and does not end the loop; the remaining rows are
        // still sent.
        for (int row = 0; row < static_cast<int>(m_rows.size()); ++row)
            AssignRow(row, target, true);
        return;
    }
    default:
        return;
    }
}

} // namespace qvconsole
