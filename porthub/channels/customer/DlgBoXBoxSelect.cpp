/*
 * Shows the gateway list in a table and returns the row the user double-clicks. Fill rebuilds the
 * table from the caller's vector, and each row carries a pointer to its entry, which becomes
 * m_pChosen. The vector must therefore outlive the dialog and stay unchanged while it, or anyone
 * holding m_pChosen, is in use. The last filter text outlives the single dialog and is offered
 * again at the next opening.
 */
#include "porthub/channels/customer/DlgBoXBoxSelect.h"

#include "common/ui/WindowFit.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace qvporthub {

namespace {

// Works on its own copy, so the entry's key keeps its case.
std::string Lower(std::string text)
{
    qvtext::StdStringToLower(text);
    return text;
}

} // namespace

std::string& CDlgBoXBoxSelect::LastFilter()
{
    static std::string text;
    return text;
}

CDlgBoXBoxSelect::CDlgBoXBoxSelect(const std::vector<TGatewayEntry>& gateways, QWidget* parent)
    : QDialog(parent), m_gateways(gateways)
{
    setWindowTitle(qvtext::GbkToQString("设备选择"));
    // Qt holds back the resize event of a hidden widget until it is shown, so resizeEvent does not
    // run before m_pList exists.
    resize(760, 420);
    auto* band = new QWidget(this);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(new QLabel(qvtext::GbkToQString("包含字符:"), band));
    m_pFind = new QLineEdit(band);
    m_pFind->setObjectName(QString::number(kIdFind));
    row->addWidget(m_pFind, 1);
    auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(qvtext::GbkToQString(text), band);
        b->setObjectName(QString::number(id));
        // Keeps Enter in the text field from pressing one of these buttons.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    connect(button(kIdFilter, "过滤显示"), &QPushButton::clicked, this, [this] { OnFilter(); });
    connect(button(kIdShowAll, "显示全部"), &QPushButton::clicked, this, [this] { OnShowAll(); });
    button(kIdRefresh, "刷新");   // bound to nothing
    m_nBandHeight = qvui::BandHeight(*band, kBandHeight);
    band->setGeometry(0, 0, 760, m_nBandHeight);

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(kIdList));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setHeaderLabels({qvtext::GbkToQString("序号"), qvtext::GbkToQString("序列号SN"),
                              qvtext::GbkToQString("名称"), qvtext::GbkToQString("描述")});
    const int widths[] = {60, 180, 180, 300};
    for (int i = 0; i < 4; ++i)
        m_pList->header()->resizeSection(i, widths[i]);
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDoubleClick(); });
    // The earlier text is only put into the field. The list starts complete, and the text takes
    // effect when the filter button is clicked.
    m_pFind->setText(qvtext::GbkToQString(LastFilter()));
    Fill({});
}

// The filter must already be in lower case, since just the key is lowered here: key "SN01Pump" is
// found by "pump" but not by "Pump". An empty filter shows all entries.
void CDlgBoXBoxSelect::Fill(const std::string& filter)
{
    m_pList->clear();
    for (const TGatewayEntry& g : m_gateways) {
        if (!filter.empty() && Lower(g.m_strKey).find(filter) == std::string::npos)
            continue;
        auto* item = new QTreeWidgetItem(m_pList);
        // Constructing the item with the tree as parent has already added it, so the count
        // includes it and the first row gets 1. Numbers follow the rows shown, not the positions
        // in the vector.
        item->setText(0, QString::number(m_pList->topLevelItemCount()));
        item->setText(1, qvtext::GbkToQString(g.m_strSn));
        item->setText(2, qvtext::GbkToQString(g.m_strName));
        item->setText(3, qvtext::GbkToQString(g.m_strDesc));
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<const void*>(&g)));
    }
}

void CDlgBoXBoxSelect::OnFilter()
{
    const std::string text = qvtext::TrimStdString(qvtext::QStringToGbk(m_pFind->text()));
    // Blank input changes neither the list nor the remembered filter; showing everything is left
    // to OnShowAll.
    if (text.empty())
        return;
    LastFilter() = Lower(text);
    Fill(LastFilter());
}

void CDlgBoXBoxSelect::OnShowAll()
{
    Fill({});
}

void CDlgBoXBoxSelect::OnListDoubleClick()
{
    QTreeWidgetItem* chosen = nullptr;
    // Takes the first selected row from the top and stops there.
    for (int i = 0; i < m_pList->topLevelItemCount() && !chosen; ++i)
        if (m_pList->topLevelItem(i)->isSelected())
            chosen = m_pList->topLevelItem(i);
    if (!chosen)
        return;
    m_strSn = qvtext::QStringToGbk(chosen->text(1));
    m_strName = qvtext::QStringToGbk(chosen->text(2));
    m_strDesc = qvtext::QStringToGbk(chosen->text(3));
    m_pChosen = static_cast<const TGatewayEntry*>(chosen->data(0, Qt::UserRole).value<const void*>());
    // The qualified call is needed because this class overrides accept() with an empty body to
    // ignore Enter; a plain accept() would leave the dialog open.
    if (m_pChosen)
        QDialog::accept();
}

void CDlgBoXBoxSelect::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The list fills the space under the button band. The max keeps the height from going negative
    // when the window is lower than the band.
    m_pList->setGeometry(0, m_nBandHeight, width(), std::max(0, height() - m_nBandHeight));
}

} // namespace qvporthub
