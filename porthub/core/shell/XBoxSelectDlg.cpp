/*
 * Lists the application's gateways, filters them and hands back the one the user double-clicks.
 * The opening, the filter, show-all and the timer rebuild the rows through Fill, which compares
 * lower-cased GBK bytes. The timer refills only when the list's change counter has moved; the
 * other fills store the counter so that the next tick does not repeat them. Refresh merely asks
 * the session for a new list, and the rows follow through the counter. The last search text is
 * shared by all instances.
 */
#include "porthub/core/shell/XBoxSelectDlg.h"

#include "common/ui/WindowFit.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/model/XDb.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace qvporthub {

namespace {

// The text last looked for, for the life of the process.
std::string& LastFind()
{
    static std::string text;
    return text;
}

bool LeadByte(char c)
{
    // The casts matter where char is signed: byte 0x81 would compare as -127 and fail the range.
    return static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) <= 0xFE;
}

// Lower-cases single-byte letters only: a GBK trail byte may lie in 'A'..'Z' and must stay.
std::string Lower(std::string text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Steps over the trail byte: 0x81 0x41 stays as it is, while a 0x41 on its own becomes
        // 0x61. A lead byte at the very end has no partner to skip.
        if (LeadByte(text[i]) && i + 1 < text.size())
            ++i;
        else if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
    }
    return text;
}

// Working bytewise is fine for GBK, whose trail bytes start at 0x40 and so are never one of these
// blanks.
std::string Trim(const std::string& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

const std::string& FieldOf(const CXBox& box, int field)
{
    switch (field) {
    case CXBoxSelectDlg::kFieldDesc:
        return box.m_strDesc;
    case CXBoxSelectDlg::kFieldSn:
        return box.m_strSn;
    case CXBoxSelectDlg::kFieldMount:
        return box.m_strMount;
    default:
        // Also taken for index -1, which a combo box reports when nothing is selected.
        return box.m_strName;
    }
}

// GBK-aware "contains": a match may not start on the second byte of a double-byte character.
bool Contains(const std::string& hay, const std::string& needle)
{
    // Adding on the left avoids the unsigned wrap that hay.size() - needle.size() would give for a
    // longer needle.
    for (std::size_t i = 0; i + needle.size() <= hay.size();) {
        if (hay.compare(i, needle.size(), needle) == 0)
            return true;
        // Moves by whole characters: in B0 A1 B0 A1 the needle A1 B0 is tried at 0 and 2 but not
        // at 1, so it is not found.
        i += LeadByte(hay[i]) && i + 1 < hay.size() ? 2 : 1;
    }
    return false;
}

struct TBoxColumn {
    const char* title;
    int width;
};
// The order must follow the kCol values, because the position here is the column index.
constexpr TBoxColumn kBoxColumns[CXBoxSelectDlg::kColCount] = {
    {"序号", 40}, {"状态", 40}, {"串号", 140}, {"名称", 120}, {"描述", 200}, {"安装位置", 200},
};

} // namespace

CXBoxSelectDlg::CXBoxSelectDlg(QWidget* owner) : QDialog(owner)
{
    // Borrowed from the application state, which must keep the list alive while the dialog is
    // open.
    m_pXDb = PortHubApp().m_pXDb.get();
    setWindowTitle(qvtext::GbkToQString(kTitle));
    // Must come before InitDialog, which fills the controls made here.
    BuildControls();
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    InitDialog();
}

CXBoxSelectDlg::~CXBoxSelectDlg() = default;

void CXBoxSelectDlg::BuildControls()
{
    resize(780, 420);
    auto* band = new QWidget(this);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(6, 4, 6, 4);
    m_pFind = new QLineEdit(band);
    m_pField = new QComboBox(band);
    row->addWidget(new QLabel(qvtext::GbkToQString("包含字符:"), band));
    row->addWidget(m_pFind, 1);
    row->addWidget(new QLabel(qvtext::GbkToQString("过滤条件:"), band));
    row->addWidget(m_pField);
    auto button = [this, band, row](int id, const char* text, void (CXBoxSelectDlg::*slot)()) {
        auto* b = new QPushButton(qvtext::GbkToQString(text), band);
        // A push button in a QDialog is auto-default unless told otherwise, and Enter would then
        // press it.
        b->setAutoDefault(false);
        b->setDefault(false);
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        row->addWidget(b);
        m_controls[id] = b;
    };
    button(kIdFilter, "过滤显示", &CXBoxSelectDlg::OnFilter);
    button(kIdShowAll, "显示全部", &CXBoxSelectDlg::OnShowAll);
    button(kIdRefresh, "刷新", &CXBoxSelectDlg::OnRefresh);
    // Measured once the row holds all its controls, so their size counts.
    m_nBandHeight = qvui::BandHeight(*band, kBandHeight);
    band->setGeometry(0, 0, 780, m_nBandHeight);

    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem*, int) { OnListDoubleClick(); });

    m_controls[kIdList] = m_pList;
    m_controls[kIdFind] = m_pFind;
    m_controls[kIdField] = m_pField;
    for (auto& [id, widget] : m_controls)
        widget->setObjectName(QString::number(id));
}

void CXBoxSelectDlg::InitDialog()
{
    LayoutList();
    // The order must match the kField values, since the combo index is passed to Fill as the
    // field: index 2, "SN", is kFieldSn.
    for (const char* field : {"名称", "描述", "SN", "安装位置"})
        m_pField->addItem(qvtext::GbkToQString(field));
    m_pField->setCurrentIndex(kFieldName);
    // Only offered in the edit; the opening fill below does not filter by it.
    m_pFind->setText(qvtext::GbkToQString(LastFind()));

    QStringList titles;
    for (const TBoxColumn& col : kBoxColumns)
        titles << qvtext::GbkToQString(col.title);
    m_pList->setHeaderLabels(titles);
    for (int i = 0; i < kColCount; ++i)
        m_pList->header()->resizeSection(i, kBoxColumns[i].width);

    // The opening fill shows every gateway, absent ones too, numbered by array position.
    Fill(false, {}, kFieldName);
    // Until the counter moves the absent gateways stay listed; the first refill by the timer drops
    // them.
    m_nChangeCount = ChangeCount();
    m_timer.start();
}

std::int32_t CXBoxSelectDlg::ChangeCount() const
{
    // Without a list the count stays 0, so the timer never refills.
    return m_pXDb ? m_pXDb->m_nChangeCount : 0;
}

void CXBoxSelectDlg::Fill(bool presentOnly, const std::string& find, int field)
{
    m_pList->clear();
    if (!m_pXDb)
        return;
    int number = 0;
    for (const auto& box : m_pXDb->Boxes()) {
        if (presentOnly && box->m_bAbsent)
            continue;
        // Only the field is lowered here, so find must arrive in lower case.
        if (!find.empty() && !Contains(Lower(FieldOf(*box, field)), find))
            continue;
        // Numbers the rows that passed: if the second of three gateways is left out, the other two
        // read 1 and 2.
        AddRow(++number, *box);
    }
}

void CXBoxSelectDlg::AddRow(int number, const CXBox& box)
{
    auto* item = new QTreeWidgetItem(m_pList);
    item->setText(kColNo, QString::number(number));
    item->setText(kColState, QString::number(box.m_nState));
    item->setText(kColSn, qvtext::GbkToQString(box.m_strSn));
    item->setText(kColName, qvtext::GbkToQString(box.m_strName));
    item->setText(kColDesc, qvtext::GbkToQString(box.m_strDesc));
    item->setText(kColMount, qvtext::GbkToQString(box.m_strMount));
}

std::string CXBoxSelectDlg::TrimmedFind() const
{
    return Trim(qvtext::QStringToGbk(m_pFind->text()));
}

void CXBoxSelectDlg::OnTimer()
{
    const std::int32_t count = ChangeCount();
    if (count == m_nChangeCount)
        return;
    m_nChangeCount = count;
    // Takes what the edit holds now, even if the filter button was not pressed. Blank text lists
    // all present gateways and leaves the remembered text alone.
    const std::string find = TrimmedFind();
    if (!find.empty())
        LastFind() = Lower(find);
    Fill(true, find.empty() ? std::string() : LastFind(), m_pField->currentIndex());
}

void CXBoxSelectDlg::OnFilter()
{
    const std::string find = TrimmedFind();
    // Blank text changes neither the rows nor the remembered text; show-all is the way to lift a
    // filter.
    if (find.empty())
        return;
    LastFind() = Lower(find);
    Fill(true, LastFind(), m_pField->currentIndex());
    m_nChangeCount = ChangeCount();
}

void CXBoxSelectDlg::OnShowAll()
{
    // Absent gateways stay out here, unlike in the opening fill. The edit keeps its text, so the
    // next refill by the timer filters by it again.
    Fill(true, {}, kFieldName);
    m_nChangeCount = ChangeCount();
}

void CXBoxSelectDlg::OnRefresh()
{
    // The session asks on its next timer round; the timer refills once the reply merged.
    if (CRMClientWnd* session = PortHubApp().m_pRMClientWnd)
        session->SetBoxListNeeded();
}

void CXBoxSelectDlg::OnListDoubleClick()
{
    int last = -1;
    // Several rows may be selected; the lowest one in the list wins, so rows 1 and 4 give row 4.
    for (const QModelIndex& index : m_pList->selectionModel()->selectedRows())
        last = std::max(last, index.row());
    if (last < 0)
        return;
    m_strSN = CellText(last, kColSn);
    m_strName = CellText(last, kColName);
    m_strDesc = CellText(last, kColDesc);
    m_timer.stop();
    // Calls done() directly because accept() is overridden to do nothing.
    done(QDialog::Accepted);
}

void CXBoxSelectDlg::closeEvent(QCloseEvent* event)
{
    // Closing the window ends with OK and the results as they are.
    event->accept();
    m_timer.stop();
    // The base handler is not called: it closes through reject(), which is empty here, and the
    // dialog would stay open.
    done(QDialog::Accepted);
}

void CXBoxSelectDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutList();
}

void CXBoxSelectDlg::LayoutList()
{
    // A dialog lower than the band gives the list height 0: 30 - 36 would be -6.
    if (m_pList)
        m_pList->setGeometry(0, m_nBandHeight, width(), std::max(0, height() - m_nBandHeight));
}

QWidget* CXBoxSelectDlg::Control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

int CXBoxSelectDlg::RowCount() const
{
    return m_pList->topLevelItemCount();
}

std::string CXBoxSelectDlg::CellText(int row, int column) const
{
    // A row past the end yields null from topLevelItem, and so an empty text.
    const QTreeWidgetItem* item = row >= 0 ? m_pList->topLevelItem(row) : nullptr;
    return item ? qvtext::QStringToGbk(item->text(column)) : std::string();
}

std::string CXBoxSelectDlg::LastFindText()
{
    return LastFind();
}

void CXBoxSelectDlg::ResetLastFindText()
{
    LastFind().clear();
}

} // namespace qvporthub
