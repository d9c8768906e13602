/*
 * Shows a gateway's name, description, address and attributes, read afresh from the box on each
 * data notice. The box is held by a plain pointer that LetGoOfBox clears, after which the page
 * keeps its last texts and ignores further notices. Copying takes two steps: the right click
 * collects the selected rows into m_strCopy, and the menu command puts that text on the clipboard.
 */
#include "console/devicewnd/BoxFormDbInfo.h"
#include "common/ui/PopupMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>
#include <set>

#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/SensorText.h"
#include "console/devicewnd/TextRowsModel.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"

namespace qvconsole {

using qvtext::GbkToQString;

void CopyGbkToClipboard(const std::string& gbk, QWidget* /*owner*/)
{
    // The Qt clipboard takes the text or reports nothing: there is no failure to show.
    if (QClipboard* clipboard = QApplication::clipboard())
        clipboard->setText(GbkToQString(gbk));
}

CBoxFormDbInfo::CBoxFormDbInfo(CXBox& box, QWidget* parent)
    : QWidget(parent), m_pBox(&box), m_pName(new QLineEdit(this)), m_pDesc(new QLineEdit(this)),
      m_pAipd(new QLineEdit(this)), m_pList(new QTableView(this)),
      m_pModel(new CTextRowsModel(
          {{"名称", 120}, {"描述", 150}, {"类型", 80}, {"实时值", 280}, {"时间戳", 160, EColumnText::StampMs}}, this))
{
    for (QLineEdit* e : {m_pName, m_pDesc, m_pAipd})
        e->setReadOnly(true);
    auto* form = new QFormLayout;
    form->addRow(GbkToQString("名称:"), m_pName);
    form->addRow(GbkToQString("描述:"), m_pDesc);
    form->addRow(QStringLiteral("AIPD:"), m_pAipd);
    SetLongListView(*m_pList, m_pModel);
    m_pModel->SetColumnWidths(*m_pList);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenu(pos); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_pList, 1);
    // Fills the page at once, so it is not blank until the first notice arrives.
    Refresh();
}

CBoxFormDbInfo::~CBoxFormDbInfo() = default;

void CBoxFormDbInfo::Refresh()
{
    // A notice can still arrive after LetGoOfBox, when the box may already be gone.
    if (!m_pBox)
        return;
    const CXBox& box = *m_pBox;
    m_pName->setText(GbkToQString(box.m_strName));
    m_pDesc->setText(GbkToQString(box.m_strDesc));
    const std::uint32_t a = box.m_dwAddress;
    m_pAipd->setText(GbkToQString(qvtext::FormatStdString(
        "%d.%d.%d.%d", static_cast<int>(a >> 24), static_cast<int>((a >> 16) & 0xFF),
        static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF))));
    std::vector<CTextRowsModel::Row> rows;
    for (const auto& [name, attr] : box.m_mapAttrs) {
        // Five cells in the order of the model's columns; CollectSelectedRows counts on the same
        // number.
        rows.push_back({attr->m_strName, attr->m_strDesc,
                        qvtext::FormatStdString("%d", static_cast<int>(attr->m_value.GetKind())),
                        attr->m_value.Format(), TagTimeText(attr->m_value)});
    }
    m_pModel->SetRows(std::move(rows));
}

bool CBoxFormDbInfo::CollectSelectedRows()
{
    // The selection model gives rows in no promised order; the set sorts them, so the copied lines
    // follow the table from top to bottom.
    std::set<int> selected;
    for (const QModelIndex& i : m_pList->selectionModel()->selectedRows())
        selected.insert(i.row());
    // Cleared even when nothing is selected, so text from an earlier click cannot be copied again.
    m_strCopy.clear();
    for (int row : selected) {
        for (int c = 0; c < 5; ++c) {
            if (c)
                m_strCopy += '\t';
            m_strCopy += m_pModel->Cell(row, c);
        }
        m_strCopy += "\r\n";
    }
    return !selected.empty();
}

void CBoxFormDbInfo::OnCopyRows()
{
    // Uses the text collected when the menu was opened; a refresh while the menu is up does not
    // alter what is copied.
    CopyGbkToClipboard(m_strCopy, this);
}

void CBoxFormDbInfo::OnContextMenu(const QPoint& pos)
{
    // The click must be applied first, because the rows are collected from the selection it
    // leaves.
    qvui::RightClickRow(*m_pList, pos);
    if (!CollectSelectedRows())
        return;
    auto menu = std::make_unique<QMenu>(this);
    QAction* copy = menu->addAction(GbkToQString("复制选中行"));
    // The menu's ownership moves into the call, so the action pointer is merely compared
    // afterwards, not used.
    if (qvui::RunPopupMenu(std::move(menu), m_pList->viewport()->mapToGlobal(pos)) == copy)
        OnCopyRows();
}

std::string CBoxFormDbInfo::NameText() const { return qvtext::QStringToGbk(m_pName->text()); }
std::string CBoxFormDbInfo::DescText() const { return qvtext::QStringToGbk(m_pDesc->text()); }
std::string CBoxFormDbInfo::AipdText() const { return qvtext::QStringToGbk(m_pAipd->text()); }

void CBoxFormDbInfo::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    // Both parameters are ignored: any data notice reloads the whole page.
    if (code == WM_BOX_DATA)
        Refresh();
}

} // namespace qvconsole
