/*
 * Edits the install folder and the navigator's leaf limit. The constructor copies both from the
 * application state into text fields, and OnOK parses them and writes them back. OnCheck tries the
 * folder currently typed without storing it. Controls are reached by numeric id through one map,
 * which the text helpers share with the handlers.
 */
#include "console/shell/AppOptDlg.h"

#include "common/sys/MessageBox.h"
#include "common/text/Gbk.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/VQAppState.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdlib>

namespace qvconsole {

namespace {

QString OptG(const std::string& gbk) { return qvtext::GbkToQString(gbk); }

} // namespace

CAppOptDlg::CAppOptDlg(QWidget* parent) : QDialog(parent)
{
    BuildControls();
    // The raw text is shown, not the resolved path, so a relative entry stays relative after OK.
    SetControlText(kIdInstallPath, App().m_strInstallPathRaw);
    SetControlText(kIdLeafLimit, qvtext::FormatStdString("%d", App().m_nNaviMaxLeaves));
}

void CAppOptDlg::BuildControls()
{
    setWindowTitle(OptG("选项"));
    setModal(true);

    auto* path = new QLineEdit(this);
    auto* leaves = new QLineEdit(this);
    auto* check = new QPushButton(OptG("检查"), this);
    // Push buttons in a QDialog are auto-default, so Enter in a text field could otherwise press
    // this one instead of OK.
    check->setAutoDefault(false);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_controls[kIdInstallPath] = path;
    m_controls[kIdLeafLimit] = leaves;
    m_controls[kIdCheck] = check;
    box->button(QDialogButtonBox::Ok)->setText(OptG("确定"));
    box->button(QDialogButtonBox::Cancel)->setText(OptG("取消"));
    m_controls[kIdOk] = box->button(QDialogButtonBox::Ok);
    m_controls[kIdCancel] = box->button(QDialogButtonBox::Cancel);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(OptG("网关设备配套软件安装路径:"), this), 0, 0, 1, 2);
    grid->addWidget(path, 1, 0);
    grid->addWidget(check, 1, 1);
    grid->addWidget(new QLabel(OptG("导航窗显示最大设备数量:"), this), 2, 0, 1, 2);
    auto* leafRow = new QHBoxLayout;
    leafRow->addWidget(leaves);
    // The range in this hint is typed out by hand and has to follow kMinLeaves and kMaxLeaves.
    leafRow->addWidget(new QLabel(OptG("(有效范围:32 - 1024)"), this));
    grid->addLayout(leafRow, 3, 0, 1, 2);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(box);

    QObject::connect(check, &QPushButton::clicked, this, [this] { OnCheck(); });
    QObject::connect(box, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    QObject::connect(box, &QDialogButtonBox::rejected, this, [this] { reject(); });
}

std::filesystem::path CAppOptDlg::ResolveInstallPath(const std::filesystem::path& appDir, const std::string& raw)
{
    return CVQAppState::ResolveInstallPath(appDir, raw);
}

int CAppOptDlg::LeafLimitFromText(const std::string& text)
{
    // atoi's reading, without its undefined overflow: a huge number is simply out of range.
    errno = 0;
    // Leading blanks are skipped and reading stops at the first non-digit: "200 x" gives 200. Text
    // without a number reads as 0 and so ends up as 32.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Values that are too large also fall back to the minimum instead of being clamped: "2000"
    // gives 32, not 1024.
    if (errno == ERANGE || value < kMinLeaves || value > kMaxLeaves)
        return kMinLeaves;
    return static_cast<int>(value);
}

void CAppOptDlg::OnCheck()
{
    // Trimmed and resolved just as in OnOK, so the check looks in the folder that OK would store.
    const std::string raw = qvtext::TrimStdString(ControlText(kIdInstallPath));
    const auto folder = ResolveInstallPath(App().m_strAppDir, raw);
    if (FileExists(folder / kStudioExe))
        qvsys::QvMessageBox("Corvlet检测安装位置正确.", "提示", qvsys::MB_OK | qvsys::MB_ICONINFORMATION, this);
    else
        qvsys::QvMessageBox("路径设置错误,检测不到CVStudio2.exe", "提示", qvsys::MB_OK | qvsys::MB_ICONWARNING, this);
}

void CAppOptDlg::OnOK()
{
    CVQAppState& app = App();
    app.m_strInstallPathRaw = qvtext::TrimStdString(ControlText(kIdInstallPath));
    // The resolved path is derived from the raw text, so the two must be set together and in this
    // order.
    app.m_strInstallPath = ResolveInstallPath(app.m_strAppDir, app.m_strInstallPathRaw);
    const int leaves = LeafLimitFromText(ControlText(kIdLeafLimit));
    // Compares the parsed limit, not the text: typing "2000" while the limit is already 32 raises
    // no change flag and spares the caller a refill of the tree.
    if (leaves != app.m_nNaviMaxLeaves) {
        app.m_nNaviMaxLeaves = leaves;
        m_bLeafLimitChanged = true;
    }
    accept();
}

QWidget* CAppOptDlg::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CAppOptDlg::ControlText(int id) const
{
    // qobject_cast of null yields null, so an unknown id passes both casts and ends as empty text.
    if (auto* edit = qobject_cast<QLineEdit*>(Control(id)))
        return qvtext::QStringToGbk(edit->text());
    if (auto* button = qobject_cast<QPushButton*>(Control(id)))
        return qvtext::QStringToGbk(button->text());
    return {};
}

void CAppOptDlg::SetControlText(int id, const std::string& gbk)
{
    // Only line edits can be set; for a button or an unknown id the call does nothing.
    if (auto* edit = qobject_cast<QLineEdit*>(Control(id)))
        edit->setText(OptG(gbk));
}

} // namespace qvconsole
