/*
 * Searches a gateway's points by name or description and keeps the values of the hits up to date.
 * OnSearch has the box collect the hits in m_lstFound, Fill turns them into rows, and a timer
 * started on the first show rewrites only the value cells. m_rowPoints runs parallel to the rows
 * of the model, so the two must be cleared and filled together. Closing merely hides the dialog,
 * and Open loads the search history anew.
 */
#include "console/devicewnd/BoxSnapshotWnd.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/SensorText.h"
#include "console/devicewnd/TextRowsModel.h"
#include "console/model/UserPrefs.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"

namespace qvconsole {

using qvtext::GbkToQString;

namespace {
// The order has to match the last three columns: Fill appends these cells to a row, and
// RefreshValues overwrites them from kColValue on.
std::vector<std::string> ValueCells(const CXSensor& p)
{
    return {SnapshotValueText(p.m_value), SnapshotTimeText(p.m_value),
            qvtext::FormatStdString("%d", static_cast<int>(p.m_value.quality))};
}
} // namespace

CBoxSnapshotWnd::CBoxSnapshotWnd(CXBox& box, QWidget* parent)
    : QDialog(parent), m_box(box), m_pText(new QComboBox(this)), m_pBy(new QComboBox(this)),
      m_pLabel(new QLabel(this)), m_pList(new QTableView(this)),
      m_pModel(new CTextRowsModel({{"序号", 50}, {"定位", 70}, {"名称", 160}, {"描述", 180}, {"当前值", 100},
                                   {"时间戳", 200, EColumnText::StampMs}, {"质量戳", 80}},
                                  this))
{
    setWindowTitle(GbkToQString("条件搜索查看快照"));
    setModal(false);
    resize(900, 500);
    m_pText->setEditable(true);
    m_pBy->addItem(GbkToQString("点名称"));
    m_pBy->addItem(GbkToQString("点描述"));
    auto* search = new QPushButton(GbkToQString("搜索"), this);
    auto* clear = new QPushButton(GbkToQString("清空搜索记录"), this);
    // The band above the list: its pixel sizes are minimums, a taller font gets taller rows.
    auto* band = new QWidget(this);
    band->setMinimumHeight(kBandHeight);
    auto* rows = new QVBoxLayout(band);
    rows->setContentsMargins(8, 8, 8, 6);
    auto* row = new QHBoxLayout;
    const std::pair<QWidget*, int> widths[] = {{m_pText, 300}, {m_pBy, 120}, {search, 90}, {clear, 120}};
    for (const auto& [w, width] : widths) {
        w->setMinimumWidth(width);
        row->addWidget(w);
    }
    row->addStretch(1);
    rows->addLayout(row);
    rows->addWidget(m_pLabel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(0);
    layout->addWidget(band);
    layout->addWidget(m_pList, 1);
    connect(search, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(clear, &QPushButton::clicked, this, [this] { OnClearHistory(); });

    SetLongListView(*m_pList, m_pModel);
    m_pModel->SetColumnWidths(*m_pList);
}

CBoxSnapshotWnd::~CBoxSnapshotWnd() = default;

void CBoxSnapshotWnd::Open()
{
    m_pText->clear();
    if (const TUserPrefs* prefs = App().m_pUserPrefs.get()) {
        for (const std::string& t : prefs->m_lstSearchTexts)
            m_pText->addItem(GbkToQString(t));
    }
    // Comes last because adding the first item to an empty combo box puts that item's text into
    // the edit field.
    m_pText->setEditText(GbkToQString(App().m_strLastPointSearch));
    show();
    raise();
}

void CBoxSnapshotWnd::showEvent(QShowEvent* event)
{
    // Done once only: later openings keep the chosen search field and the window position, and the
    // timer is not started again.
    if (!m_bShownOnce) {
        m_bShownOnce = true;
        m_pBy->setCurrentIndex(0);
        if (parentWidget()) {
            const QRect outer = parentWidget()->window()->geometry();
            // Subtracts half the dialog's size from the centre of the parent's window. At 900 by
            // 500 that is (449, 249), so a centre of (1000, 600) puts the top left corner at (551,
            // 351).
            move(outer.center() - rect().center());
        }
        SetTimer(kRefreshTimer, kRefreshMs);
    }
    QDialog::showEvent(event);
}

void CBoxSnapshotWnd::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from closing the dialog itself; OnClose hides it and drops the
    // rows.
    event->ignore();
    OnClose();
}

void CBoxSnapshotWnd::OnClose()
{
    hide();
    // The timer runs on while the window is hidden; with m_rowPoints empty it has nothing to
    // update.
    ClearResults();
}

void CBoxSnapshotWnd::ClearResults()
{
    m_rowPoints.clear();
    m_pModel->Clear();
    m_pLabel->clear();
}

void CBoxSnapshotWnd::OnSearch()
{
    m_rowPoints.clear();
    m_pModel->Clear();
    const std::string text = qvtext::TrimStdString(qvtext::QStringToGbk(m_pText->currentText()));
    if (text.empty()) {
        m_pLabel->setText(GbkToQString("请输入需要搜索的字符..."));
        return;
    }
    if (TUserPrefs* prefs = App().m_pUserPrefs.get())
        prefs->AddSearchText(text);
    App().m_strLastPointSearch = text;
    // The hits are read from the box's own list, not from a return value. The second argument is 1
    // for the description and 0 for the name.
    m_box.FindSensors(text, m_pBy->currentIndex() == 1 ? 1 : 0);
    // Counts all the hits, while Fill stops at kMaxRows, so the label may name more points than
    // the list shows.
    m_pLabel->setText(GbkToQString(
        qvtext::FormatStdString("满足条件的点数:%d", static_cast<int>(m_box.m_lstFound.size()))));
    if (!m_box.m_lstFound.empty())
        Fill();
}

void CBoxSnapshotWnd::Fill()
{
    std::vector<CTextRowsModel::Row> rows;
    int n = 0;
    for (CXSensor* p : m_box.m_lstFound) {
        // Tested before a row is added, so exactly kMaxRows hits bring no notice and one more
        // does.
        if (n == kMaxRows) {
            // More results than rows: say so in a last row that carries no point.
            rows.push_back({"", "", "只显示前200个", "", "", "", ""});
            m_rowPoints.push_back(nullptr);
            break;
        }
        ++n;
        CTextRowsModel::Row row{qvtext::FormatStdString("%d", n), SensorSeqText(*p), p->m_strName,
                                p->m_strDesc};
        for (auto& cell : ValueCells(*p))
            row.push_back(std::move(cell));
        rows.push_back(std::move(row));
        // Pushed in step with the row, so index i here is row i of the model; RefreshValues and
        // RowPoint rely on that.
        m_rowPoints.push_back(p);
    }
    m_pModel->SetRows(std::move(rows));
}

void CBoxSnapshotWnd::RefreshValues()
{
    // An empty result list ends the update before an entry of m_rowPoints is dereferenced.
    if (m_box.m_lstFound.empty())
        return;
    for (std::size_t i = 0; i < m_rowPoints.size(); ++i) {
        // The notice row has a null entry and is skipped, which keeps its text as it is.
        if (const CXSensor* p = m_rowPoints[i])
            m_pModel->UpdateCells(static_cast<int>(i), kColValue, ValueCells(*p));
    }
}

void CBoxSnapshotWnd::OnClearHistory()
{
    m_pText->clear();
    if (TUserPrefs* prefs = App().m_pUserPrefs.get()) {
        // The change mark is set only if texts were really removed; clearing an empty history
        // leaves the preferences unmarked.
        if (!prefs->m_lstSearchTexts.empty()) {
            prefs->m_lstSearchTexts.clear();
            prefs->m_bTextsChanged = 1;
        }
    }
    m_box.m_lstFound.clear();
    m_rowPoints.clear();
    m_pModel->Clear();
}

void CBoxSnapshotWnd::SetSearchText(const std::string& gbk)
{
    m_pText->setEditText(GbkToQString(gbk));
}

std::string CBoxSnapshotWnd::SearchText() const
{
    return qvtext::QStringToGbk(m_pText->currentText());
}

void CBoxSnapshotWnd::SetSearchBy(int choice)
{
    // Any value other than 1 falls back to 0, the search by name.
    m_pBy->setCurrentIndex(choice == 1 ? 1 : 0);
}

std::vector<std::string> CBoxSnapshotWnd::HistoryItems() const
{
    std::vector<std::string> out;
    for (int i = 0; i < m_pText->count(); ++i)
        out.push_back(qvtext::QStringToGbk(m_pText->itemText(i)));
    return out;
}

std::string CBoxSnapshotWnd::LabelText() const
{
    return qvtext::QStringToGbk(m_pLabel->text());
}

// Null can mean a row outside the list or the notice row at its end.
CXSensor* CBoxSnapshotWnd::RowPoint(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rowPoints.size()))
        return nullptr;
    return m_rowPoints[static_cast<std::size_t>(row)];
}

void CBoxSnapshotWnd::OnTimer(std::uint32_t timerId)
{
    if (timerId == kRefreshTimer)
        RefreshValues();
}

} // namespace qvconsole
