/*
 * Lets the user choose between quitting and staying in the tray, and whether that choice is
 * remembered. The constructor builds the controls and then loads them from the application state;
 * OnOK writes them back, while Cancel leaves the state alone. The combo box index doubles as the
 * stored exit type.
 */
#include "console/shell/AppExitOptDlg.h"

#include "common/text/qt/QtText.h"
#include "console/model/VQAppState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvconsole {

namespace {

QString ExitG(const std::string& gbk) { return qvtext::GbkToQString(gbk); }

} // namespace

CAppExitOptDlg::CAppExitOptDlg(QWidget* parent) : QDialog(parent)
{
    // Must come first: the control pointers used below are null until then.
    BuildControls();
    const CVQAppState& app = App();
    m_pRemember->setChecked(app.m_nExitRemember != 0);
    // The stored type shows only when it is remembered; otherwise the dialog offers "quit".
    const bool shown = app.m_nExitRemember != 0 && (app.m_nExitType == kExitQuit || app.m_nExitType == kExitToTray);
    // Stored type 1 selects the tray entry if remembered; with the remember flag at 0, or an
    // unknown type such as 5, entry 0 is shown.
    m_pExitType->setCurrentIndex(shown ? app.m_nExitType : kExitQuit);
}

void CAppExitOptDlg::BuildControls()
{
    setWindowTitle(ExitG("退出选项"));
    setModal(true);

    m_pExitType = new QComboBox(this);
    // The entries have to stay in the order of kExitQuit (0) and kExitToTray (1).
    m_pExitType->addItem(ExitG("直接退出"));
    m_pExitType->addItem(ExitG("后台运行,托盘显示图标"));
    m_pRemember = new QCheckBox(ExitG("记住我的选择"), this);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_controls[kIdExitType] = m_pExitType;
    m_controls[kIdRemember] = m_pRemember;
    box->button(QDialogButtonBox::Ok)->setText(ExitG("确定"));
    box->button(QDialogButtonBox::Cancel)->setText(ExitG("取消"));
    m_controls[kIdOk] = box->button(QDialogButtonBox::Ok);
    m_controls[kIdCancel] = box->button(QDialogButtonBox::Cancel);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(ExitG("退出方式:"), this));
    row->addWidget(m_pExitType, 1);
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addWidget(m_pRemember);
    top->addWidget(box);

    QObject::connect(box, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    QObject::connect(box, &QDialogButtonBox::rejected, this, [this] { reject(); });
}

void CAppExitOptDlg::OnOK()
{
    CVQAppState& app = App();
    app.m_nExitRemember = m_pRemember->isChecked() ? 1 : 0;
    const int type = m_pExitType->currentIndex();
    // The type is stored even when it is not to be remembered. An index of -1, meaning no
    // selection, becomes kExitQuit.
    app.m_nExitType = type == kExitToTray ? kExitToTray : kExitQuit;
    accept();
}

QWidget* CAppExitOptDlg::Control(int id) const
{
    // The map only refers to the widgets; the dialog owns them as their Qt parent. An unknown id
    // gives null.
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

} // namespace qvconsole
