/*
 * Lets the user edit a filter held by the caller. The constructor copies the filter and the
 * remembered texts into the controls, and accept writes the controls back through the reference,
 * so a cancelled dialog leaves the filter as it was. Clearing the remembered texts is different:
 * it takes effect at once and a cancel does not bring them back.
 */
#include "console/shell/MainPanelNaviFilterDlg.h"

#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/model/NaviFilter.h"
#include "console/model/UserPrefs.h"
#include "console/model/VQAppState.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvconsole {
namespace {

// The id becomes part of the object name, for example ctl_1035, by which the control can be looked
// up.
QComboBox* MakeCombo(QWidget* parent, int id, std::initializer_list<const char*> items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("ctl_%1").arg(id));
    for (const char* item : items)
        combo->addItem(qvtext::GbkToQString(item));
    return combo;
}

} // namespace

CMainPanelNaviFilterDlg::CMainPanelNaviFilterDlg(TNaviFilter& filter, QWidget* parent)
    : QDialog(parent), m_filter(filter)
{
    setWindowTitle(qvtext::GbkToQString("导航窗口 过滤显示设置"));

    m_pField = MakeCombo(this, kIdField, {"名称", "描述+别名", "序列码"});
    // Field numbers start at 1 and rows at 0: field 3 selects row 2, while 0 or 7 falls back to
    // row 1. accept adds the 1 again.
    const int field = filter.m_nField;
    // First use (field 0) or a stray value: description and alias.
    m_pField->setCurrentIndex(field >= 1 && field <= 3 ? field - 1 : 1);

    m_pState = MakeCombo(this, kIdState, {"---", "在线", "离线"});
    // The state is the row number itself; a value outside 0 to 2 selects row 0.
    m_pState->setCurrentIndex(filter.m_nState >= 0 && filter.m_nState <= 2 ? filter.m_nState : 0);

    m_pText = MakeCombo(this, kIdText, {});
    m_pText->setEditable(true);
    // Pressing Enter in the edit field adds no row; new texts are remembered only through accept.
    m_pText->setInsertPolicy(QComboBox::NoInsert);
    if (TUserPrefs* prefs = App().m_pUserPrefs.get())
        for (const std::string& text : prefs->m_lstFilterTexts)
            m_pText->addItem(qvtext::GbkToQString(text));
    m_pText->setEditText(qvtext::GbkToQString(filter.m_strText));

    m_pClear = new QPushButton(qvtext::GbkToQString("清空记录"), this);
    m_pClear->setObjectName(QStringLiteral("ctl_%1").arg(kIdClearHistory));
    connect(m_pClear, &QPushButton::clicked, this, [this] { OnClearHistory(); });

    auto* form = new QFormLayout();
    form->addRow(qvtext::GbkToQString("字段"), m_pField);
    form->addRow(qvtext::GbkToQString("状态"), m_pState);
    auto* textRow = new QHBoxLayout();
    textRow->addWidget(m_pText, 1);
    textRow->addWidget(m_pClear);
    form->addRow(qvtext::GbkToQString("内容"), textRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CMainPanelNaviFilterDlg::OnClearHistory()
{
    // clear() empties the edit field along with the list, so the typed text is saved and put back.
    const QString text = m_pText->currentText();
    m_pText->clear();
    m_pText->setEditText(text);
    TUserPrefs* prefs = App().m_pUserPrefs.get();
    if (prefs && !prefs->m_lstFilterTexts.empty()) {
        prefs->m_lstFilterTexts.clear();
        // The frame's ShutdownNow saves the filter texts only when this flag is set.
        prefs->m_bTextsChanged = 1;
    }
}

// The text is trimmed and lower-cased before it is stored, so "  Abc " becomes "abc". An empty
// text still enables the filter, with the state choice alone set. The filter is complete before
// QDialog::accept ends the dialog, as the pane refills its tree from it right after.
void CMainPanelNaviFilterDlg::accept()
{
    std::string text = qvtext::TrimStdString(qvtext::QStringToGbk(m_pText->currentText()));
    qvtext::StdStringToLower(text);
    m_filter.m_strText = text;
    m_filter.m_nState = m_pState->currentIndex();
    m_filter.m_bEnabled = 1;
    m_filter.m_nField = m_pField->currentIndex() + 1;
    // Empty texts and serial number searches are not remembered.
    if (!text.empty() && m_filter.m_nField != TNaviFilter::kFieldSN)
        if (TUserPrefs* prefs = App().m_pUserPrefs.get())
            prefs->AddFilterText(text);
    QDialog::accept();
}

} // namespace qvconsole
