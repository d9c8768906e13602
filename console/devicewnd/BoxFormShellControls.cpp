// The console page's controls: layout, and access by control id.
#include "console/devicewnd/BoxFormShell.h"
#include "common/ui/PopupMenu.h"

#include "common/text/qt/QtText.h"
#include "console/devicewnd/DiagRowsModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

namespace {

// Captions in this code are GBK bytes, so they need this conversion before Qt can show them.
QString QShell(const char* gbk)
{
    return qvtext::GbkToQString(gbk);
}

} // namespace

// Called from the constructor, before anything can use the control pointers, which the other
// methods use without a null check. Qt parents own the widgets, so the page never deletes them
// itself.
void CBoxFormShell::BuildControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(new QLabel(QShell("设备操作验证码:"), this));
    m_pCode = new QLineEdit(this);
    // The code is hidden while typed, but ControlText still returns it in clear for sending.
    m_pCode->setEchoMode(QLineEdit::Password);
    codeRow->addWidget(m_pCode);
    codeRow->addStretch(1);
    layout->addLayout(codeRow);

    auto* top = new QHBoxLayout;
    auto* commandGroup = new QGroupBox(QShell("执行输入指令"), this);
    auto* commandBox = new QGridLayout(commandGroup);
    m_pCommand = new QPlainTextEdit(commandGroup);
    m_pCommand->setMaximumHeight(80);
    m_pMode = new QComboBox(commandGroup);
    // The order of the items matters: ExecuteCommand sends 1 for index 1 (SYSTEM) and 0 for
    // anything else, so a new or moved item changes what the gateway is told.
    m_pMode->addItem(QStringLiteral("PIPE"));
    m_pMode->addItem(QStringLiteral("SYSTEM"));
    m_pMode->setCurrentIndex(0);
    auto* execute = new QPushButton(QShell("执行"), commandGroup);
    // The command box spans both grid rows, leaving the mode and the button stacked beside it.
    commandBox->addWidget(m_pCommand, 0, 0, 2, 1);
    commandBox->addWidget(m_pMode, 0, 1);
    commandBox->addWidget(execute, 1, 1);
    // Stretch 2 against 1 and 1 gives the command group about half of the row's spare width.
    top->addWidget(commandGroup, 2);

    auto* scriptGroup = new QGroupBox(QShell("执行脚本文件"), this);
    auto* scriptBox = new QVBoxLayout(scriptGroup);
    auto* script = new QPushButton(QShell("加载并执行"), scriptGroup);
    m_pScriptState = new QLineEdit(scriptGroup);
    m_pScriptState->setReadOnly(true);
    m_pBackground = new QCheckBox(QShell("后台执行 (Corvlet固件7119版本开始支持后台动作)"), scriptGroup);
    scriptBox->addWidget(script);
    scriptBox->addWidget(m_pScriptState);
    scriptBox->addWidget(m_pBackground);
    top->addWidget(scriptGroup, 1);

    auto* debugGroup = new QGroupBox(QShell("调试开关"), this);
    auto* debugBox = new QVBoxLayout(debugGroup);
    m_pAlmState = new QCheckBox(QShell("实时数据中携带状态(报警,异常捕捉等)"), debugGroup);
    auto* debugButtons = new QHBoxLayout;
    auto* readParams = new QPushButton(QShell("查询"), debugGroup);
    auto* writeParams = new QPushButton(QShell("设置"), debugGroup);
    debugButtons->addWidget(readParams);
    debugButtons->addWidget(writeParams);
    m_pParamsState = new QLineEdit(debugGroup);
    m_pParamsState->setReadOnly(true);
    debugBox->addWidget(m_pAlmState);
    debugBox->addLayout(debugButtons);
    debugBox->addWidget(m_pParamsState);
    top->addWidget(debugGroup, 1);
    layout->addLayout(top);

    auto* netGroup = new QGroupBox(QShell("网口参数 支持本功能的型号:M,P,K系列等2.9.0.7164版本开始支持"), this);
    auto* netBox = new QVBoxLayout(netGroup);
    // The eight columns must stay in the order in which FillNetworkList fills its cells, from name
    // to second DNS.
    m_pNetModel = new CDiagRowsModel({{"名称", 80}, {"接口", 80}, {"协议", 80}, {"IP地址", 140},
                                      {"子网掩码", 140}, {"默认网关", 140}, {"DNS1", 140}, {"DNS2", 140}},
                                     this);
    m_pNetList = m_pNetModel->MakeView(netGroup, false);
    m_pNetList->setMaximumHeight(160);
    netBox->addWidget(m_pNetList);
    layout->addWidget(netGroup);

    m_pOutput = new QPlainTextEdit(this);
    m_pOutput->setReadOnly(true);
    layout->addWidget(m_pOutput, 1);

    connect(execute, &QPushButton::clicked, this, [this] { ExecuteCommand(); });
    connect(script, &QPushButton::clicked, this, [this] { ExecuteScript(); });
    connect(readParams, &QPushButton::clicked, this, [this] { ReadParams(); });
    connect(writeParams, &QPushButton::clicked, this, [this] { WriteParams(); });
    connect(m_pNetList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The click has to settle the selection first, because BuildContextMenu reads it to choose
        // the entries and to set m_nSelected.
        qvui::RightClickRow(*m_pNetList, pos);
        QAction* chosen = qvui::RunPopupMenu(std::unique_ptr<QMenu>(BuildContextMenu()),
                                             m_pNetList->viewport()->mapToGlobal(pos));
        if (!chosen)
            return;
        if (chosen->data().toInt() == kIdQueryNet)
            QueryNetwork();
        else if (chosen->data().toInt() == kIdModifyNet)
            ModifyNetwork();
    });
    // A double click goes straight to the change dialog. It refreshes m_nSelected itself, since no
    // menu was built to do so and the old value may belong to another row.
    connect(m_pNetList, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        m_nSelected = FirstSelectedRow(*m_pNetList);
        if (m_nSelected >= 0)
            ModifyNetwork();
    });

    // Default chooser, installed during construction so that a later SetScriptChooser replaces it.
    m_chooseScript = [](QWidget* parent) -> std::optional<std::filesystem::path> {
        const QString file = QFileDialog::getOpenFileName(parent, QString(), QString(), QShell("文件(*)"));
        // Qt returns an empty name when the user cancels; nullopt then makes ExecuteScript stop
        // without a message.
        if (file.isEmpty())
            return std::nullopt;
        return std::filesystem::path(file.toStdString());
    };
}

QMenu* CBoxFormShell::BuildContextMenu()
{
    m_nSelected = FirstSelectedRow(*m_pNetList);
    auto* menu = new QMenu(this);
    menu->addAction(QShell("查询"))->setData(int(kIdQueryNet));
    // With no row selected m_nSelected is negative and the menu offers just the query, which needs
    // no row.
    if (m_nSelected >= 0) {
        menu->addSeparator();
        menu->addAction(QShell("修改设置"))->setData(int(kIdModifyNet));
    }
    return menu;
}

// A negative row leaves nothing selected. Only the view changes here; m_nSelected follows when the
// menu is built or a row is double-clicked.
void CBoxFormShell::SelectRow(int row)
{
    m_pNetList->clearSelection();
    if (row >= 0)
        m_pNetList->selectRow(row);
}

// Takes GBK text for the five text controls and ignores other ids, so a wrong id fails silently.
void CBoxFormShell::SetControlText(int id, const std::string& text)
{
    const QString q = qvtext::GbkToQString(text);
    switch (id) {
    case kIdCode: m_pCode->setText(q); break;
    case kIdCommand: m_pCommand->setPlainText(q); break;
    case kIdScriptState: m_pScriptState->setText(q); break;
    case kIdParamsState: m_pParamsState->setText(q); break;
    // Passes the GBK text rather than q, because SetOutput keeps the original bytes and converts
    // for itself.
    case kIdOutput: SetOutput(text); break;
    default: break;
    }
}

// Gives GBK text, the form in which ExecuteCommand and ExecuteScript send it. An unknown id yields
// an empty string, which looks the same as an empty control.
std::string CBoxFormShell::ControlText(int id) const
{
    switch (id) {
    case kIdCode: return qvtext::QStringToGbk(m_pCode->text());
    case kIdCommand: return qvtext::QStringToGbk(m_pCommand->toPlainText());
    case kIdScriptState: return qvtext::QStringToGbk(m_pScriptState->text());
    case kIdParamsState: return qvtext::QStringToGbk(m_pParamsState->text());
    // Read from the stored copy, not the edit, so the CR LF line ends survive; the edit holds
    // plain LF.
    case kIdOutput: return m_strOutput;
    default: return {};
    }
}

// Knows the two check boxes only; any other id changes nothing.
void CBoxFormShell::SetChecked(int id, bool on)
{
    if (id == kIdBackground)
        m_pBackground->setChecked(on);
    else if (id == kIdAlmState)
        m_pAlmState->setChecked(on);
}

bool CBoxFormShell::IsChecked(int id) const
{
    if (id == kIdBackground)
        return m_pBackground->isChecked();
    if (id == kIdAlmState)
        return m_pAlmState->isChecked();
    // An id that is no check box reads as off.
    return false;
}

void CBoxFormShell::SetMode(int index)
{
    m_pMode->setCurrentIndex(index);
}

// Replaces the earlier output instead of adding to it. The text "a\r\nb" is stored unchanged for
// ControlText, while the edit receives "a\nb".
void CBoxFormShell::SetOutput(const std::string& text)
{
    m_strOutput = text;
    QString shown = qvtext::GbkToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_pOutput->setPlainText(shown);
}

} // namespace qvconsole
