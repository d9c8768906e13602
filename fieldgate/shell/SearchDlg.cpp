/*
 * Finds devices by UDP broadcast, asks them to connect to the relay and shows their state. Frames
 * go out through SendFrame on one socket, and answers come back through OnDatagram, which matches
 * them to a device by sender address. A timer polls the listed devices, and a status answer saying
 * that an auto-active device is not linked triggers a new activation. Row i of the table stands
 * for device i of the shared list, so both have to be changed together. Edits set the list's
 * changed flag, and the main window does the saving.
 */
#include "fieldgate/shell/SearchDlg.h"

#include "fieldgate/bridge/SearchFrame.h"
#include "fieldgate/shell/FGEApp.h"
#include "fieldgate/shell/SearchDeviceDlg.h"

#include "common/sys/AsyncSocket.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "common/ui/PopupMenu.h"
#include "common/wire/BinArchive.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <thread>

namespace qvfieldgate {

namespace {
QString SearchQ(const std::string& gbk) { return qvtext::GbkToQString(gbk); }
void Pause1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
} // namespace

// The window's UDP socket: read and write events go to the window.
class CSearchSocket : public qvsys::CAsyncSocket {
public:
    explicit CSearchSocket(CSearchDlg& owner) : m_owner(owner) {}
protected:
    // A datagram socket may send from the start; a read event left unread would never come
    // again, so every event reads its datagram.
    void OnReceive(int) override { m_owner.OnDatagram(); }

private:
    // The window owns this socket and destroys it first, so the reference stays valid.
    CSearchDlg& m_owner;
};

// Builds the window, fills the rows from the list already loaded, opens the search port and starts
// polling. A port that cannot be opened leaves the window usable without sending.
CSearchDlg::CSearchDlg(CFGEApp& app, QWidget* parent, std::uint16_t devicePort, bool unattended)
    : QDialog(parent), m_app(app), m_devicePort(devicePort)
{
    setWindowTitle(SearchQ("设备维护连接激活"));
    broadcast = new QLineEdit(this);
    broadcast->setToolTip(SearchQ("注意:这里填写的是设备所在网段的广播地址,比如:192.168.0.255"));
    auto* send = new QPushButton(SearchQ("发送广播"), this);
    bindCode = new QLineEdit(this);
    bindCode->setToolTip(SearchQ("提示: 如果设备接入参数配置的绑定码为空,将使用这里填写的绑定码."));
    auto* add = new QPushButton(SearchQ("手动添加设备"), this);
    rows = new QTreeWidget(this);
    rows->setRootIsDecorated(false);
    rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows->setContextMenuPolicy(Qt::CustomContextMenu);
    // The seven titles, the seven widths and the column numbers in RefreshRow have to stay in
    // step.
    const char* headers[] = {"序号", "设备地址", "激活使能", "接入参数", "激活状态", "报告计数", "状态参数"};
    const int widths[] = {40, 100, 60, 160, 60, 60, 180};
    QStringList labels;
    for (const char* h : headers)
        labels << SearchQ(h);
    rows->setHeaderLabels(labels);
    for (int i = 0; i < 7; ++i)
        rows->header()->resizeSection(i, widths[i]);
    // Every column and its title in view when the window opens.
    qvui::FitColumnsToHeaders(*rows);
    // Header length plus both frame edges and room for a vertical scroll bar, so that no column is
    // pushed out of view when the bar appears.
    rows->setMinimumWidth(rows->header()->length() + 2 * rows->frameWidth() +
                          rows->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    list = new QListWidget(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(SearchQ("广播地址:"), this));
    top->addWidget(broadcast);
    top->addWidget(send);
    top->addWidget(new QLabel(SearchQ("绑 定 码:"), this));
    top->addWidget(bindCode);
    top->addWidget(add);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(rows, 3);
    layout->addWidget(list, 1);
    connect(send, &QPushButton::clicked, this, [this] { OnBroadcast(); });
    // The dialog edits a record that is not yet in the list; on Cancel the unique_ptr discards it,
    // and neither list nor table has changed.
    connect(add, &QPushButton::clicked, this, [this] {
        auto device = std::make_unique<CSearchDevice>();
        CSearchDeviceDlg dlg(m_app.searchList, *device, this);
        if (dlg.exec() != QDialog::Accepted)
            return;
        // Add can return null, and then there is no device to show and no row is made.
        if (CSearchDevice* d = m_app.searchList.Add(std::move(device))) {
            m_app.searchList.changed = true;
            InsertRow(*d);
        }
    });
    connect(rows, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowContextMenu(p); });
    connect(rows, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        OnCommand(kCmdProperties, rows->indexOfTopLevelItem(item));
    });

    // Rows are made in list order, which sets up the match between row number and list index.
    for (std::size_t i = 0; i < m_app.searchList.Count(); ++i)
        InsertRow(*m_app.searchList.At(i));
    m_socket = std::make_unique<CSearchSocket>(*this);
    const int yes = 1;
    if (!m_socket->Create(static_cast<unsigned>(m_app.settings.localSearchPort), SOCK_DGRAM,
                          qvsys::FD_READ | qvsys::FD_WRITE, "0.0.0.0")
        || !m_socket->SetSockOpt(SO_BROADCAST, &yes, sizeof(yes))) {
        // Linux refuses a subnet broadcast without SO_BROADCAST: the search needs it.
        m_socket->Close();
        // A message box would hold up an unattended bridge until somebody closed it, so the
        // failure goes to the log instead.
        if (unattended)
            m_app.AddLog(-1, "AutoFind", "端口打开错误");
        else
            qvsys::QvMessageBox("端口打开错误", "提示", qvsys::MB_OK, this);
    }
    broadcast->setText(SearchQ(m_app.searchList.tarnet));
    bindCode->setText(SearchQ(m_app.searchList.bcodeall));
    if (IsSocketOpen())
        m_app.AddLog(0, "AutoFind", "自动搜索服务启动成功!");
    SetTimer(0, kPollMs);
}

// Timer and socket go first, so that no poll or datagram reaches the window while its widgets are
// being destroyed.
CSearchDlg::~CSearchDlg()
{
    KillAllTimers();
    m_socket.reset();
}

bool CSearchDlg::IsSocketOpen() const { return m_socket && m_socket->IsOpen(); }

// Closing only hides the window. Socket and timer keep running, so polling and automatic
// activation go on out of sight.
void CSearchDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

void CSearchDlg::AddLine(const std::string& gbk)
{
    // Tested before adding, so the list can reach kMaxLines + 1 lines; the next line then starts
    // an empty list.
    if (list->count() > kMaxLines)
        list->clear();
    list->addItem(SearchQ(gbk));
}

std::vector<std::string> CSearchDlg::Lines() const
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(qvtext::QStringToGbk(list->item(i)->text()));
    return out;
}

int CSearchDlg::RowCount() const { return rows->topLevelItemCount(); }

std::string CSearchDlg::RowText(int row, int column) const
{
    const QTreeWidgetItem* item = rows->topLevelItem(row);
    return item ? qvtext::QStringToGbk(item->text(column)) : std::string();
}

// Wraps the payload in a search frame and sends it to the device port. With the socket closed it
// does nothing, so callers need no check of their own.
void CSearchDlg::SendFrame(const std::string& ip, std::uint32_t command, const std::vector<std::uint8_t>& payload)
{
    if (!IsSocketOpen())
        return;
    const auto frame = BuildSearchFrame(command, payload.data(), payload.size());
    const std::string to = ip.size() < 7 ? "255.255.255.255" : ip;
    m_socket->SendTo(frame.data(), static_cast<int>(frame.size()), m_devicePort, to);
}

// The device must already be the last in the list: the new row goes to the end, and RefreshRow
// finds it by the device's list index.
void CSearchDlg::InsertRow(CSearchDevice& device)
{
    auto* item = new QTreeWidgetItem(rows);
    // The item is already in the table, so the count includes it: after three rows the new one
    // reads 4.
    item->setText(0, QString::number(rows->topLevelItemCount()));
    RefreshRow(device);
}

// Redraws one row from the record; code that changes a displayed field calls this afterwards.
void CSearchDlg::RefreshRow(CSearchDevice& d)
{
    QTreeWidgetItem* item = rows->topLevelItem(m_app.searchList.IndexOf(&d));
    if (!item)
        return;
    // Joins the texts that are not empty: code B1 and name N1 with no description or extension
    // give "B1;N1;".
    std::string access;
    for (const std::string* s : {&d.bcode, &d.name, &d.desc, &d.extend})
        if (!s->empty())
            access += *s + ";";
    item->setText(1, SearchQ(d.ip));
    item->setText(2, QString::fromLatin1(d.autoActive > 0 ? "True" : "False"));
    item->setText(3, SearchQ(access));
    item->setText(4, SearchQ(d.linkState != 0 ? "***激活" : "---关闭"));
    item->setText(5, QString::number(d.reportCount));
    // The status of the last report is hidden while the link is down, though the record keeps it.
    item->setText(6, d.linkState != 0
                         ? SearchQ(qvtext::FormatStdString("%s:%d {%s}", d.statusA.c_str(), d.statusNumber, d.statusB.c_str()))
                         : QString());
}

void CSearchDlg::RefreshAll()
{
    for (std::size_t i = 0; i < m_app.searchList.Count(); ++i)
        RefreshRow(*m_app.searchList.At(i));
}

// Reads one datagram per read event. Anything that is not a well-formed search frame is dropped
// without a line in the list.
void CSearchDlg::OnDatagram()
{
    // 64 KiB is more than the largest UDP datagram, so none is cut short.
    std::vector<std::uint8_t> buf(64 * 1024);
    sockaddr_in from{};
    const int n = m_socket->ReceiveFrom(buf.data(), static_cast<int>(buf.size()), &from);
    if (n <= 0)
        return;
    const auto frame = ParseSearchFrame(buf.data(), static_cast<std::size_t>(n));
    if (!frame)
        return;
    char ipText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, ipText, sizeof(ipText));
    const std::string ip = ipText;
    CSearchDeviceList& devices = m_app.searchList;
    // The sender's address identifies the device; d is null for one that is not listed.
    CSearchDevice* d = devices.Find(ip);
    switch (frame->command) {
    case SEARCH_CMD_FOUND:
        // An unknown sender is added with just its address and link state, leaving name,
        // description and code to be filled in. A known device only gets the log line.
        if (!d) {
            auto fresh = std::make_unique<CSearchDevice>();
            fresh->ip = ip;
            fresh->linkState = static_cast<int>(frame->state);
            if (CSearchDevice* added = devices.Add(std::move(fresh))) {
                devices.changed = true;
                InsertRow(*added);
            }
        }
        AddLine(qvtext::FormatStdString("Corvlet Found. Info=%s", ip.c_str()));
        break;
    case SEARCH_CMD_ACTIVATE:
        if (d) {
            d->linkState = static_cast<int>(frame->state);
            ++d->reportCount;
            RefreshRow(*d);
        }
        AddLine(qvtext::FormatStdString("Corvlet Bridge Link Active Responsed. Info=%s", ip.c_str()));
        break;
    case SEARCH_CMD_STATUS:
        // Status answers from unlisted devices are ignored, so only a search or a manual entry
        // adds to the list. No line is logged here, as polling would flood the list.
        if (!d)
            break;
        d->linkState = static_cast<int>(frame->state);
        ++d->reportCount;
        if (!frame->payload.empty()) {
            qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, frame->payload.data(),
                                   static_cast<int>(frame->payload.size()));
            // The fields are read into locals in wire order and copied together only if every read
            // succeeded. A short payload thus leaves the previous status whole instead of half
            // replaced.
            std::uint32_t unused = 0;
            std::string a, b;
            std::int32_t number = 0;
            ar.ReadUInt32(unused);
            ar.ReadString(a);
            ar.ReadInt32(number);
            ar.ReadString(b);
            if (!ar.HasReadFailure()) {
                d->statusA = a;
                d->statusNumber = number;
                d->statusB = b;
            }
        }
        // This keeps auto-active devices connected: each poll that finds the link down sends the
        // activation again. Stop commands therefore have to clear autoActive.
        if (d->linkState == 0 && d->autoActive > 0)
            ActivateDevice(*d);
        RefreshRow(*d);
        break;
    default:
        break;
    }
}

// Sends the search request to the subnet typed by the user and remembers that address for the next
// run.
void CSearchDlg::OnBroadcast()
{
    if (!IsSocketOpen()) {
        qvsys::QvMessageBox("搜索端口打开失败,请退出软件,换个端口试试!", "错误提示", qvsys::MB_OK, this);
        return;
    }
    in_addr addr{};
    const std::string text = qvtext::TrimStdString(qvtext::QStringToGbk(broadcast->text()));
    if (::inet_pton(AF_INET, text.c_str(), &addr) != 1 || (ntohl(addr.s_addr) & 0xFF) != 255) {
        qvsys::QvMessageBox("IP地址应为网段广播地址,请检查是否填写正确!", "提示", qvsys::MB_OK, this);
        return;
    }
    const std::uint32_t h = ntohl(addr.s_addr);
    const std::string ip = qvtext::FormatStdString("%u.%u.%u.%u", h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF);
    CSearchDeviceList& devices = m_app.searchList;
    // Compared in the rebuilt spelling, so that searching the same subnet again does not cause a
    // needless save.
    if (qvtext::CompareNoCase(ip.c_str(), devices.tarnet.c_str()) != 0) {
        devices.tarnet = ip;
        devices.changed = true;
    }
    SendFrame(ip, SEARCH_CMD_FIND, {});
}

// Returns 0 when the device's data is not valid, -1 when the relay is not listening, and 1 once
// the request went to SendFrame. A 1 is no confirmation: the device's answer arrives later in
// OnDatagram.
int CSearchDlg::SendActivation(CSearchDevice& d)
{
    CSearchDeviceList& devices = m_app.searchList;
    devices.bcodeall = qvtext::TrimStdString(qvtext::QStringToGbk(bindCode->text()));
    // A device without a code takes over the window's code for good. This comes before the
    // validity check, which then sees the filled-in code, and it stays even if nothing is sent.
    if (d.bcode.empty() && !devices.bcodeall.empty()) {
        d.bcode = devices.bcodeall;
        devices.changed = true;
    }
    if (!d.IsValid())
        return 0;
    // A gateway sent to a port the relay does not hold would connect to whatever does.
    if (!m_app.RelayListening())
        return -1;
    // The leading 1 asks for the link, where StopDevice sends 0, and the port tells the device
    // where to connect. The order of the fields is the wire format and must match in both methods.
    qvwire::CBinArchive ar(4096);
    ar.WriteUInt32(1);
    ar.WriteUInt32(static_cast<std::uint32_t>(m_app.settings.localListenPort));
    ar.WriteString(d.bcode);
    // The logged-on user comes before the device name: user op and device cam1 give op_cam1.
    ar.WriteString(qvtext::FormatStdString("%s_%s", m_app.settings.user.c_str(), d.name.c_str()));
    ar.WriteString(d.desc);
    ar.WriteString(d.extend);
    SendFrame(d.ip, SEARCH_CMD_ACTIVATE, std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length()));
    // Activating by hand also turns on automatic activation, so a later link loss is repaired by
    // the status poll.
    if (d.autoActive == 0) {
        d.autoActive = 1;
        devices.changed = true;
    }
    return 1;
}

void CSearchDlg::NotActivated(const CSearchDevice& d)
{
    AddLine(qvtext::FormatStdString("桥接端口未就绪,暂不激活! Addr=%s Port=%d", d.ip.c_str(),
                                    m_app.settings.localListenPort));
}

// Sends one activation and turns the result into a line for the user. Used by the context menu and
// by the status answers.
void CSearchDlg::ActivateDevice(CSearchDevice& d)
{
    const int sent = SendActivation(d);
    if (sent == 0)
        AddLine(qvtext::FormatStdString("设备参数无效! Addr=%s Name=%s Desc=%s BCode=%s", d.ip.c_str(),
                                        d.name.c_str(), d.desc.c_str(), d.bcode.c_str()));
    else if (sent < 0)
        NotActivated(d);
    // Refreshed whatever the result, since SendActivation may have filled in the code or set the
    // auto flag.
    RefreshRow(d);
}

// One bad device does not stop the rest. The 1 ms pause after each request spreads the datagrams
// out, and it blocks the window's thread, so 200 devices take at least 200 ms.
void CSearchDlg::ActivateAll()
{
    for (std::size_t i = 0; i < m_app.searchList.Count(); ++i) {
        CSearchDevice& d = *m_app.searchList.At(i);
        const int sent = SendActivation(d);
        if (sent == 0)
            AddLine(qvtext::FormatStdString("设备参数无效! Addr=%s", d.ip.c_str()));
        else if (sent < 0)
            NotActivated(d);
        else
            Pause1ms();
    }
    RefreshAll();
}

// Sends the activation command with 0 in front and the four texts left empty. It does not touch
// the record; callers decide about autoActive.
void CSearchDlg::StopDevice(CSearchDevice& d)
{
    qvwire::CBinArchive ar(1024);
    ar.WriteUInt32(0);
    ar.WriteUInt32(static_cast<std::uint32_t>(m_app.settings.localListenPort));
    for (int i = 0; i < 4; ++i)
        ar.WriteString({});
    SendFrame(d.ip, SEARCH_CMD_ACTIVATE, std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length()));
}

// With true, as on exit, the auto flags survive for the next run. With false, as from the menu,
// they are cleared, or the next status answer would activate the devices again.
void CSearchDlg::StopAllDevices(bool keepAutoActive)
{
    for (std::size_t i = 0; i < m_app.searchList.Count(); ++i) {
        CSearchDevice& d = *m_app.searchList.At(i);
        StopDevice(d);
        Pause1ms();
        if (!keepAutoActive && d.autoActive != 0) {
            d.autoActive = 0;
            m_app.searchList.changed = true;
        }
    }
    // Sending the stop alone changes no displayed field, so the rows need redrawing only when the
    // flags were cleared.
    if (!keepAutoActive)
        RefreshAll();
}

// Callers must not use d afterwards, as its record has left the list.
void CSearchDlg::RemoveDevice(CSearchDevice& d)
{
    // The row goes first, because its index is looked up through the device while that is still
    // listed. takeTopLevelItem hands over ownership, hence the delete.
    delete rows->takeTopLevelItem(m_app.searchList.IndexOf(&d));
    m_app.searchList.Remove(&d);
    m_app.searchList.changed = true;
}

// Asks each listed device for its status; the answers update the rows in OnDatagram. The 1 ms
// pause again keeps the requests from leaving in one burst.
void CSearchDlg::PollStatus()
{
    const std::vector<std::uint8_t> zero(4, 0);
    for (std::size_t i = 0; i < m_app.searchList.Count() && i < static_cast<std::size_t>(RowCount()); ++i) {
        SendFrame(m_app.searchList.At(i)->ip, SEARCH_CMD_STATUS, zero);
        Pause1ms();
    }
}

void CSearchDlg::OnTimer(std::uint32_t timerId)
{
    if (timerId == 0)
        PollStatus();
}

// Runs a menu command or a double click. A row outside the list gives a null device, and the
// commands for a single device then do nothing.
void CSearchDlg::OnCommand(int command, int row)
{
    CSearchDeviceList& devices = m_app.searchList;
    CSearchDevice* d = row >= 0 && static_cast<std::size_t>(row) < devices.Count() ? devices.At(row) : nullptr;
    switch (command) {
    case kCmdActivate:
        if (d)
            ActivateDevice(*d);
        break;
    case kCmdActivateAll:
        ActivateAll();
        break;
    case kCmdStop:
        if (d) {
            StopDevice(*d);
            // Without this, the status answer reporting the closed link would activate the device
            // again at once.
            if (d->autoActive != 0) {
                d->autoActive = 0;
                devices.changed = true;
            }
            RefreshRow(*d);
        }
        break;
    case kCmdStopAll:
        StopAllDevices(false);
        break;
    case kCmdProperties:
        if (d) {
            CSearchDeviceDlg dlg(devices, *d, this);
            // The dialog writes into the listed record itself, so after OK only the flag and the
            // row are left to update.
            if (dlg.exec() == QDialog::Accepted) {
                devices.changed = true;
                RefreshRow(*d);
            }
        }
        break;
    case kCmdRemove:
        if (d)
            RemoveDevice(*d);
        break;
    default:
        break;
    }
}

void CSearchDlg::ShowContextMenu(const QPoint& pos)
{
    // Below the rows no device is chosen, whatever was selected before.
    const int row = qvui::RightClickRow(*rows, pos);
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](const char* text, int id) { menu->addAction(SearchQ(text))->setData(id); };
    add("接入参数", kCmdProperties);
    // Commands for a single device are offered only on a row; those for the whole list are there
    // on empty space too.
    if (row >= 0) {
        menu->addSeparator();
        add("激活维护通道", kCmdActivate);
        add("停止维护通道", kCmdStop);
        menu->addSeparator();
        add("移除设备", kCmdRemove);
    }
    menu->addSeparator();
    add("全部激活维护通道", kCmdActivateAll);
    add("全部停止维护通道", kCmdStopAll);
    // The row was taken before the menu opened, and OnCommand checks it against the list again.
    if (QAction* chosen = qvui::RunPopupMenu(std::move(menu), rows->viewport()->mapToGlobal(pos)))
        OnCommand(chosen->data().toInt(), row);
}

} // namespace qvfieldgate
