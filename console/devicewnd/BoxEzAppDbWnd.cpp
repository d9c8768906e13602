/*
 * Lists the extended variables held in the application's TEzAppExtDb and sends requests to reload
 * them or set one. Opening the window shows what is already stored and sends nothing. Replies
 * arrive as WM_BOX_DATA after the record has been updated, and the window then reads result and
 * rows from there. Rows are tied to variables by name through m_rowNames, so a reload cannot leave
 * a row pointing at a deleted variable.
 */
#include "console/devicewnd/BoxEzAppDbWnd.h"
#include "common/ui/PopupMenu.h"
#include "common/ui/WindowFit.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "console/devicewnd/BoxEzAppTagSetWnd.h"
#include "console/devicewnd/EzApp.h"
#include "console/devicewnd/EzAppRequest.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/TextRowsModel.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>

#include <algorithm>
#include <memory>

namespace qvconsole {

// The library pointer is taken once and read without a null check, so the application must already
// have its TEzAppExtDb and keep the same one while the window lives.
CBoxEzAppDbWnd::CBoxEzAppDbWnd(TEzApp& app, QWidget* parent)
    : QDialog(parent), m_pApp(&app), m_pExtDb(app.m_pExtDb.get())
{
    setWindowFlag(Qt::Window);
    m_pTop = new QWidget(this);
    auto* top = new QHBoxLayout(m_pTop);
    top->setContentsMargins(2, 2, 2, 2);
    auto* refresh = new QPushButton(qvtext::GbkToQString("数据刷新"), m_pTop);
    m_pStatus = new QLineEdit(m_pTop);
    m_pStatus->setReadOnly(true);
    top->addWidget(refresh);
    top->addWidget(m_pStatus, 1);
    m_pModel = new CTextRowsModel(
        {{"序号", 50}, {"名称", 120}, {"标记", 60}, {"类型", 80}, {"值", 200}, {"时间戳", 160, EColumnText::Stamp}}, this);
    m_pList = m_pModel->MakeView(this);

    connect(refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(m_pList, &QTableView::doubleClicked, this, [this] { TakeSelection(); });
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Settles the selection first; TakeSelection then stores it for both the menu and the
        // command.
        qvui::RightClickRow(*m_pList, pos);
        TakeSelection();
        RunCommandMenu(BuildVarMenu(), [this](int id) { OnCommand(id); });
    });
    resize(720, 480);
    // Called directly because the resize event of a hidden window waits until it is shown.
    OnSize(width(), height());
    FillLibrary();
    setWindowTitle(qvtext::GbkToQString(m_pApp->m_strName + " 扩展变量库"));
}

CBoxEzAppDbWnd::~CBoxEzAppDbWnd() = default;

void CBoxEzAppDbWnd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

// The list takes the height under the bar less 2 pixels: with a band of 32 and cy = 480 it is 446
// high. The max call stops a low window from giving a negative height.
void CBoxEzAppDbWnd::OnSize(int cx, int cy)
{
    const int band = qvui::BandHeight(*m_pTop, 32);
    m_pTop->setGeometry(0, 0, cx, band);
    m_pList->setGeometry(0, band, cx, std::max(0, cy - band - 2));
}

void CBoxEzAppDbWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_BOX_DATA)
        OnBoxData(wParam, lParam);
}

// Both replies leave their text and code in the library record, and the status line is built from
// there.
void CBoxEzAppDbWnd::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    switch (wParam) {
    case 0:
        // Only result code 0 refills the rows. After a failed fetch the old rows stay and the
        // status line tells why.
        if (lParam == 0)
            FillLibrary();
        ShowStatusLine(m_pStatus, qvtext::FormatStdString("刷新请求响应:%s Code:%d", m_pExtDb->m_strFetchText.c_str(),
                                                          m_pExtDb->m_nFetchResult));
        break;
    case 1:
        // The rows are not touched here; a value set by hand shows up with the next successful
        // library reply.
        ShowStatusLine(m_pStatus, qvtext::FormatStdString("人工置数响应:%s Code:%d", m_pExtDb->m_strSetText.c_str(),
                                                          m_pExtDb->m_nSetResult));
        break;
    default:
        break;
    }
}

std::string CBoxEzAppDbWnd::TypeText(std::int32_t type)
{
    switch (type) {
    case CExTag::kInt: return "Int";
    case CExTag::kFloat: return "Float";
    case CExTag::kString: return "String";
    default: return "Unknow";
    }
}

// The type decides which of the variable's value members is read. A float is cut to four decimals,
// so 1.5 gives "1.5000"; an unknown type gives an empty text.
std::string CBoxEzAppDbWnd::ValueText(const CExTag& tag)
{
    switch (tag.m_nType) {
    case CExTag::kInt: return qvtext::FormatStdString("%d", tag.m_nValue);
    case CExTag::kFloat: return qvtext::FormatStdString("%.4f", tag.m_dValue);
    case CExTag::kString: return tag.m_strValue;
    default: return {};
    }
}

// Rebuilds rows and m_rowNames in one pass over the map. The two must keep the same order, because
// OnManualSet turns a row number into a name.
void CBoxEzAppDbWnd::FillLibrary()
{
    std::vector<CTextRowsModel::Row> rows;
    m_rowNames.clear();
    for (const auto& [name, tag] : m_pExtDb->m_mapVars) {
        // Numbering starts at 1 since the size is read before the push. Flags appear as at least
        // two hex digits with an H, so 10 reads "0AH".
        rows.push_back({qvtext::FormatStdString("%d", static_cast<int>(rows.size()) + 1), name,
                        qvtext::FormatStdString("%02XH", static_cast<unsigned>(tag->m_nFlags)),
                        TypeText(tag->m_nType), ValueText(*tag), qvtext::TimeToText(tag->m_nTime)});
        m_rowNames.push_back(name);
    }
    m_pModel->SetRows(std::move(rows));
}

void CBoxEzAppDbWnd::TakeSelection()
{
    m_nSel = FirstSelectedViewRow(m_pList);
}

// The set command appears only with a row chosen, that is with m_nSel at 0 or above.
QMenu* CBoxEzAppDbWnd::BuildVarMenu()
{
    QMenu* menu = MakeItemMenu(this, {{kCmdRefresh, "刷新"}});
    if (m_nSel >= 0)
        AddMenuItems(*menu, {{0, ""}, {kCmdManualSet, "人工置数"}});
    return menu;
}

void CBoxEzAppDbWnd::OnCommand(int id)
{
    switch (id) {
    case kCmdRefresh:
    case kIdRefresh: OnRefresh(); break;
    case kCmdManualSet: OnManualSet(); break;
    default: break;
    }
}

// Sends only the application head, so the request names no single variable. The rows stay as they
// are until the reply comes.
void CBoxEzAppDbWnd::OnRefresh()
{
    if (!CheckEzAppLink(this))
        return;
    ShowStatusLine(m_pStatus, "App:" + m_pApp->m_strName + " 指令已经发出...");
    qvwire::CBinArchive ar(4096);
    WriteEzAppHead(ar, *m_pApp);
    SendEzAppKMsg(*m_pApp->m_pBox, KMSG_EZAPP_EXTDB, 0, ar);
}

void CBoxEzAppDbWnd::OnManualSet()
{
    // The index must fit the rows shown as well as the names behind them before it is used.
    if (m_nSel < 0 || m_nSel >= m_pModel->rowCount() || m_nSel >= static_cast<int>(m_rowNames.size()))
        return;
    // A copy, because the dialog's event loop may let a reply refill m_rowNames.
    const std::string name = m_rowNames[static_cast<std::size_t>(m_nSel)];
    // The name may have left the library since the rows were filled; then no dialog opens.
    if (!m_pExtDb->FindVar(name))
        return;
    CBoxEzAppTagSetWnd dlg(name, {}, this);
    // Checked after the dialog closes, as the link can change while it is open.
    if (dlg.RunModal() != QDialog::Accepted || !CheckEzAppLink(this))
        return;
    ShowStatusLine(m_pStatus, "App:" + m_pApp->m_strName + " 指令已经发出...");
    qvwire::CBinArchive ar(static_cast<int>(dlg.m_strValue.size()) + 1024);
    WriteEzAppHead(ar, *m_pApp);
    // After the head come name, type and value in this order. Unlike the set request of the
    // application console, no table name is sent.
    ar.WriteString(name);
    ar.WriteInt32(dlg.m_nType);
    ar.WriteString(dlg.m_strValue);
    SendEzAppKMsg(*m_pApp->m_pBox, KMSG_EZAPP_MANUAL_SET, 0, ar);
}

std::string CBoxEzAppDbWnd::StatusText() const
{
    return StatusLineText(m_pStatus);
}

} // namespace qvconsole
