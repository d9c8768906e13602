/*
 * Asks for a value to set by hand and keeps the answer in public members for the caller. The
 * caller constructs the dialog, calls RunModal and reads the members only if the result is
 * Accepted. They are copied from the controls in OnOK alone, so a cancelled dialog still holds its
 * initial values.
 */
#include "console/devicewnd/BoxEzAppTagSetWnd.h"

#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdlib>

namespace qvconsole {

namespace {
// A static inside the function is built on first use, so SetRunner works at any point of program
// start.
CBoxEzAppTagSetWnd::Runner& TheRunner()
{
    static CBoxEzAppTagSetWnd::Runner runner;
    return runner;
}
} // namespace

// The runner is shared by all dialogs of this class; setting an empty one brings back the normal
// modal loop.
void CBoxEzAppTagSetWnd::SetRunner(Runner runner)
{
    TheRunner() = std::move(runner);
}

CBoxEzAppTagSetWnd::CBoxEzAppTagSetWnd(const std::string& tag, const std::string& module, QWidget* parent)
    : QDialog(parent), m_strTag(tag), m_strModule(module)
{
    setWindowTitle(qvtext::GbkToQString("应用内标签 人工置数"));
    m_pTag = new QLineEdit(this);
    m_pTag->setReadOnly(true);
    m_pModule = new QLineEdit(this);
    m_pModule->setReadOnly(true);
    m_pValue = new QLineEdit(this);
    m_pType = new QComboBox(this);
    m_pQuality = new QLineEdit(this);
    auto* form = new QFormLayout;
    form->addRow(qvtext::GbkToQString("标签:"), m_pTag);
    form->addRow(qvtext::GbkToQString("模块:"), m_pModule);
    form->addRow(qvtext::GbkToQString("数据:"), m_pValue);
    form->addRow(qvtext::GbkToQString("类型:"), m_pType);
    form->addRow(qvtext::GbkToQString("品质:"), m_pQuality);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Goes through OnOK instead of straight to accept, so the members are filled before the dialog
    // closes.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    m_pTag->setText(qvtext::GbkToQString(m_strTag));
    m_pModule->setText(qvtext::GbkToQString(m_strModule));
    for (const char* type : {"Int", "Float", "String"})
        m_pType->addItem(QString::fromLatin1(type));
    // Types count from 1 and list entries from 0: type 1 selects "Int" at index 0. A type outside
    // 1 to 3 falls back to "Int".
    m_pType->setCurrentIndex(m_nType >= 1 && m_nType <= 3 ? m_nType - 1 : 0);
    m_pQuality->setText(QStringLiteral("0"));
}

int CBoxEzAppTagSetWnd::RunModal()
{
    return TheRunner() ? TheRunner()(*this) : exec();
}

void CBoxEzAppTagSetWnd::OnOK()
{
    // The reverse of the constructor's mapping: "String" at index 2 becomes type 3. The order of
    // the list entries therefore fixes the numbers sent.
    m_nType = m_pType->currentIndex() + 1;
    m_strValue = ControlText(kIdValue);
    // atoi's reading: leading digits count, anything else gives 0.
    m_nQuality = std::atoi(qvtext::TrimStdString(ControlText(kIdQuality)).c_str());
    accept();
}

// Maps an id to its edit field. The type list is no edit, so kIdType gives null like an unknown
// id; ControlText then returns an empty string and SetControlText does nothing.
QLineEdit* CBoxEzAppTagSetWnd::Edit(int id) const
{
    switch (id) {
    case kIdTag: return m_pTag;
    case kIdModule: return m_pModule;
    case kIdValue: return m_pValue;
    case kIdQuality: return m_pQuality;
    default: return nullptr;
    }
}

std::string CBoxEzAppTagSetWnd::ControlText(int id) const
{
    const QLineEdit* edit = Edit(id);
    return edit ? qvtext::QStringToGbk(edit->text()) : std::string();
}

void CBoxEzAppTagSetWnd::SetControlText(int id, const std::string& text)
{
    if (QLineEdit* edit = Edit(id))
        edit->setText(qvtext::GbkToQString(text));
}

} // namespace qvconsole
