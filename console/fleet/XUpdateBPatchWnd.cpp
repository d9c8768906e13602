/*
 * Sends a chosen driver upgrade to gateways and shows in a table how each of them fares. The task
 * is copied from the task manager, and a version check fills the state and version columns when
 * the platform answers. Ordering all gateways compares those versions with the task's, so the
 * check must be answered first; ordering the selected gateway makes no comparison. Later replies
 * from the platform and the gateway find their row by SN and overwrite its progress cell.
 * Refilling the list empties versions and progress and drops the chosen row.
 */
#include "console/fleet/XUpdateBPatchWnd.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/TimeText.h"
#include "common/text/VersionText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ModalRunner.h"
#include "common/wire/BinArchive.h"
#include "common/wire/JsonText.h"
#include "common/wire/KMsg.h"
#include "console/fleet/FleetChosenOrAll.h"
#include "console/fleet/FleetGateways.h"
#include "console/fleet/FleetHost.h"
#include "console/fleet/XUpdateBPatchTaskWnd.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace qvconsole {

using qvtext::GbkToQString;

namespace {

// Largest version check the window sends.
constexpr std::size_t kRefreshBufferBytes = 1048576;
// A gateway entry of the check's reply holds at least its SN's length word and its state.
constexpr int kRefreshEntryMinBytes = 5;

// These values index the columns, so their order must match the headings below and the cells built
// in FillDeviceList. State and version must stay neighbours, because OnRefreshReply fills both
// with one SetCells call.
enum Column : int { kColNo, kColSn, kColName, kColDesc, kColProgress, kColState, kColVersion };

std::vector<TFleetColumn> XUpdateBPatchWndColumns()
{
    return {{"序号", 60}, {"SN", 160}, {"名称", 120}, {"描述", 200}, {"更新进度", 300}, {"网关状态", 160}, {"设备版本", 80}};
}

void PatchTell(const char* text, QWidget* owner)
{
    qvsys::QvMessageBox(text, "提示", qvsys::MB_OK, owner);
}

// Passes the length explicitly, so the text is written whole even if it holds a zero byte.
void String(rapidjson::Writer<rapidjson::StringBuffer>& w, const std::string& s)
{
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// Searching backwards from position 0 can match only at the very start: "E_12" has the prefix
// "E_", while "xE_1" does not, and the rest of the text is never searched.
bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// Falls back to one empty list when the host offers none, so the task manager always has a valid
// reference to work on.
CXUpdateBPatchTaskMgr& TaskList()
{
    static CXUpdateBPatchTaskMgr none;
    CXUpdateBPatchTaskMgr* tasks = FleetHost().PatchTasks();
    return tasks ? *tasks : none;
}

} // namespace

// Builds the order as one object whose "cmds" array holds a single entry for the task's file.
// "ver" occurs twice with different types: the number 0 outside, the task's version text inside.
// Each Start call needs its End call, or the text is not complete JSON.
std::string PatchTaskCommand(const CXUpdateBPatchTask& task, const std::string& sn, const std::string& ssid)
{
    // RapidJSON keeps the member order and passes the GBK bytes through, escaping only what
    // JSON requires.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("ver");
    w.Int(0);
    w.Key("usp");
    String(w, {});
    w.Key("rtr");
    String(w, {});
    w.Key("sn");
    String(w, sn);
    w.Key("ssid");
    String(w, ssid);
    w.Key("cmd");
    String(w, "download");
    w.Key("cmds");
    w.StartArray();
    w.StartObject();
    w.Key("url");
    String(w, task.m_strUrl);
    w.Key("fknd");
    w.Int(task.m_nKind);
    w.Key("file");
    String(w, task.m_strFile);
    w.Key("exadd");
    w.Int(1);
    w.Key("path");
    String(w, task.m_strPath);
    w.Key("ver");
    String(w, task.m_strVer);
    w.Key("md5");
    String(w, task.m_strMd5);
    w.EndObject();
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Sizes the buffer before writing. The 16 bytes are four words: the lengths of the empty string
// and of the file name, the kind and the count. Each SN adds its length word and its text, so a 3
// byte file name and two SNs of 10 bytes need 16 + 3 + 2 * 14 = 47 bytes. An empty result means
// the request would be over the limit.
std::string PatchRefreshRequest(std::int32_t kind, const std::string& file, const std::vector<std::string>& sns)
{
    std::size_t bytes = 16 + file.size();
    for (const std::string& sn : sns)
        bytes += 4 + sn.size();
    // The size is capped before the cast to int, so an oversized request neither overflows the int
    // nor allocates its full size before it is refused below.
    qvwire::CBinArchive ar(static_cast<int>(std::min<std::size_t>(bytes, kRefreshBufferBytes + 1)));
    if (bytes > kRefreshBufferBytes)
        return {};
    ar.WriteString({});
    ar.WriteInt32(kind);
    ar.WriteString(file);
    // The count goes ahead of the SNs and must equal the number of strings that follow.
    ar.WriteInt32(static_cast<std::int32_t>(sns.size()));
    for (const std::string& sn : sns)
        ar.WriteString(sn);
    return std::string(ar.Payload());
}

CXUpdateBPatchWnd::CXUpdateBPatchWnd(QWidget* parent) : CFleetListWnd(kTemplateId, kCaption, parent, XUpdateBPatchWndColumns(), kColSn)
{
    auto* choose = new QPushButton(GbkToQString("选择任务"), this);
    choose->setObjectName("1111");
    m_pTaskLine = new QLineEdit(this);
    m_pTaskLine->setObjectName("1034");
    m_pTaskLine->setReadOnly(true);
    m_pStatus = new QLineEdit(this);
    m_pStatus->setObjectName("1035");
    m_pStatus->setReadOnly(true);
    auto* top = new QHBoxLayout;
    top->addWidget(choose);
    top->addWidget(m_pTaskLine, 1);
    // The indexes put the task line first and the status line second, above what the base window
    // has already laid out.
    Layout()->insertLayout(0, top);
    Layout()->insertWidget(1, m_pStatus);
    connect(choose, &QPushButton::clicked, this, [this] { OnChooseTask(); });
    FillDeviceList();
}

// The entry for the selected gateway depends on m_nChosen, so the row has to be chosen before the
// menu is built.
std::vector<TFleetMenuEntry> CXUpdateBPatchWnd::MenuEntries() const
{
    return ChosenOrAllMenu({{ID_REFRESH, "状态刷新"}, {0, {}}}, m_nChosen >= 0, {{ID_RUN_SELECTED, "执行 选中设备"}},
                           {{ID_RUN_ALL, "执行 全部设备"},
                            {0, {}},
                            {ID_FILTER, "按导航条件过滤显示"},
                            {ID_FILTER_UPGRADE, "按导航条件过滤显示 需要升级的设备"}});
}

void CXUpdateBPatchWnd::OnCommand(int id)
{
    switch (id) {
    case ID_REFRESH:
        OnRefreshState();
        break;
    case ID_RUN_SELECTED:
        OnRunSelected();
        break;
    case ID_RUN_ALL:
        OnRunAll();
        break;
    case ID_FILTER:
        FillDeviceList();
        break;
    default:
        break;
    }
}

void CXUpdateBPatchWnd::FillDeviceList()
{
    std::vector<CFleetListModel::Row> rows;
    // The number is taken before the row is added, so the first gateway gets 1. The three empty
    // cells are progress, state and version; with no version, OnRunAll skips the row until a check
    // has been answered.
    for (CXBox* box : UpgradeGateways(kMaxRows))
        rows.push_back({std::to_string(rows.size() + 1), box->m_strSN, box->m_strName, FleetDescText(*box), {}, {}, {}});
    Model().SetRows(std::move(rows));
    // The old index refers to the replaced rows and could now name another gateway.
    m_nChosen = -1;
}

void CXUpdateBPatchWnd::LogStatus(const std::string& text)
{
    m_pStatus->setText(GbkToQString(qvtext::NowText() + " " + text));
}

// Leaving the manager without selecting a task also discards an earlier choice: the flag is
// cleared, and the run and refresh commands then ask for a task.
void CXUpdateBPatchWnd::OnChooseTask()
{
    CXUpdateBPatchTaskMgrWnd mgr(TaskList(), this);
    if (qvui::RunModal(mgr) == QDialog::Accepted && mgr.SelectedTask()) {
        // A copy is kept because the manager's list owns the original. Editing or deleting that
        // task later does not change what this window sends until it is chosen again.
        m_task = *mgr.SelectedTask();
        m_bTaskChosen = 1;
        m_pTaskLine->setText(GbkToQString(qvtext::FormatStdStringAny("任务:%s 类型:%d 文件:%s URL:%s",
                                                                     m_task.m_strName.c_str(), m_task.m_nKind,
                                                                     m_task.m_strFile.c_str(), m_task.m_strUrl.c_str())));
        return;
    }
    m_bTaskChosen = 0;
    m_pTaskLine->setText(GbkToQString("请选择任务!"));
}

void CXUpdateBPatchWnd::OnRefreshState()
{
    CRMClientWnd* link = ConnectedFleetLink();
    if (!link)
        return;
    if (!m_bTaskChosen) {
        PatchTell("请选择任务!", this);
        return;
    }
    const std::int64_t now = qvsys::Time64();
    // A check sent at second 100 blocks one at 109 and lets one at 110 through. m_tmRefresh starts
    // at 0, so the first request is not held back.
    if (qvsys::SecondsSince(m_tmRefresh, now) < 10) {
        LogStatus("两次刷新请求不能小于10秒.");
        return;
    }
    // Leaves just the current time in the status line, replacing the message of an earlier
    // attempt.
    LogStatus({});
    // The time is stored before the request is built, so one that proves too large or fails to
    // send also starts the 10 second wait.
    m_tmRefresh = now;
    const std::string data = PatchRefreshRequest(m_task.m_nKind, m_task.m_strFile, ColumnTexts(kColSn));
    // A request larger than its buffer is not sent cut short.
    if (data.empty()) {
        ReportFleetSend(kRMSendTooLarge, this);
        return;
    }
    ReportFleetSend(link->SendKMsg({}, 0, 0, {}, KMSG_PATCH_REFRESH, 0, 0, {}, data.data(),
                                   static_cast<std::int32_t>(data.size())),
                    this);
}

// Fills the table from the platform's answer to a version check; another kind, a failed result or
// empty data leaves it alone. The fields are read in the reply's own order, which differs from the
// request's: kind, an ignored string, the count, then the entries.
void CXUpdateBPatchWnd::OnRefreshReply(const qvwire::TKMsg& msg)
{
    if (msg.Kind() != KMSG_PATCH_REFRESH || msg.m_nResult != 0 || msg.m_data.empty())
        return;
    LogStatus("服务器响应刷新请求.");
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), static_cast<int>(msg.m_data.size()));
    std::int32_t kind = 0, count = 0;
    std::string unused;
    ar.ReadInt32(kind);
    ar.ReadString(unused);
    ar.ReadInt32(count);
    const char* kindText = kind == 1 ? "采集驱动" : kind == 2 ? "转发驱动" : "";
    // The count comes from the platform: entries are read while whole ones are there.
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure() && ar.Remaining() >= kRefreshEntryMinBytes; ++i) {
        std::string sn, version;
        std::uint8_t state = 0;
        ar.ReadString(sn);
        ar.ReadByte(state);
        // The version follows only a found driver, whether or not the gateway is listed.
        if (state == 0)
            ar.ReadString(version);
        // An entry cut off in the middle is dropped here, before its partial text can reach the
        // table.
        if (ar.HasReadFailure())
            break;
        // The list may have been refilled since the request, so an SN without a row is normal. The
        // entry has been read completely by now, so skipping it leaves the archive at the next
        // one.
        const int row = Model().FindSn(sn);
        if (row < 0)
            continue;
        if (state != 0) {
            Model().SetCells(row, kColState,
                             {qvtext::FormatStdStringAny(state == 2 ? "Err:%d 驱动未找到." : "Err:%d 网关未找到.", state)});
            continue;
        }
        Model().SetCells(row, kColState, {qvtext::FormatStdStringAny("%s:%s", kindText, version.c_str()), version});
    }
}

// Every call makes a new session id, so each gateway's order carries its own. Without a platform
// client nothing is sent.
void CXUpdateBPatchWnd::SendTask(const std::string& sn)
{
    if (CRMClientWnd* link = FleetHost().RMClient())
        ReportFleetSend(link->SendPatchTask(sn, 0, 0, 0, PatchTaskCommand(m_task, sn, NewGuidHex32())), this);
}

// Sends without looking at the version column, so the same or an older version can be ordered for
// a single gateway.
void CXUpdateBPatchWnd::OnRunSelected()
{
    if (m_nChosen < 0 || m_nChosen >= Model().Count())
        return;
    if (!m_bTaskChosen) {
        PatchTell("请选择任务!", this);
        return;
    }
    if (!CheckFleetLink(this))
        return;
    SendTask(Model().Cell(m_nChosen, kColSn));
}

void CXUpdateBPatchWnd::OnRunAll()
{
    if (!ConfirmFleetOperation(this))
        return;
    if (!m_bTaskChosen) {
        PatchTell("请选择任务!", this);
        return;
    }
    // Every path through the loop has to reach the restore call below, as Qt stacks override
    // cursors. A new early return here would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (int row = 0; row < Model().Count(); ++row) {
        const std::string sn = Model().Cell(row, kColSn);
        const std::string name = Model().Cell(row, kColName);
        const std::string deviceVer = qvtext::TrimStdString(Model().Cell(row, kColVersion));
        const auto deviceNum = deviceVer.empty() ? std::nullopt : qvtext::TryVersionToInt(deviceVer);
        // An empty cell, a text that is no version and the number 0 all count as unknown, and an
        // unknown version is never upgraded.
        if (!deviceNum || *deviceNum == 0) {
            Model().SetCells(row, kColProgress, {"忽略操作,设备版本未获取."});
            continue;
        }
        // OnOK in the task editor stores 0 when the version text cannot be turned into a number.
        // Without this test the comparison below would report such a task as too old.
        if (m_task.m_nVerNum == 0) {
            Model().SetCells(row, kColProgress, {"忽略操作,任务版本计算错误."});
            continue;
        }
        // The comparison is unsigned because a version number with its top bit set is negative as
        // a signed int and would rank below every smaller version. Equal versions are skipped too.
        if (static_cast<std::uint32_t>(m_task.m_nVerNum) <= static_cast<std::uint32_t>(*deviceNum)) {
            Model().SetCells(row, kColProgress, {"忽略操作,任务版本等于或低于设备版本."});
            continue;
        }
        // These rows get no order and no progress text. The test comes after the version checks,
        // so such a row may still show one of the messages above. Names must match exactly,
        // including case.
        if (sn.empty() || name == "_emb_kqz_win" || name == "_emb_kqz_a8" || StartsWith(sn, "E_") ||
            StartsWith(sn, "EB_"))
            continue;
        SendTask(sn);
    }
    QApplication::restoreOverrideCursor();
}

// Both ignored numbers must still be read, since the archive is sequential and the error and
// message lie behind them. A message "ok" with error 0 shows as "平台响应: ok. Err:0".
void CXUpdateBPatchWnd::OnPlatformReply(const std::vector<std::uint8_t>& payload)
{
    if (payload.empty())
        return;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, payload.data(), static_cast<int>(payload.size()));
    std::string sn, message;
    std::int32_t unused = 0, error = 0;
    ar.ReadString(sn);
    ar.ReadInt32(unused);
    ar.ReadInt32(error);
    ar.ReadInt32(unused);
    ar.ReadString(message);
    const int row = Model().FindSn(sn);
    if (row >= 0)
        Model().SetCells(row, kColProgress, {qvtext::FormatStdStringAny("平台响应: %s. Err:%d", message.c_str(), error)});
}

// Shows the gateway's own answer, replacing the platform's text in the same progress cell. The row
// is looked up first, so JSON from a gateway that is not listed is never parsed.
void CXUpdateBPatchWnd::OnGatewayReply(const std::vector<std::uint8_t>& payload)
{
    if (payload.empty())
        return;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, payload.data(), static_cast<int>(payload.size()));
    std::string sn, json;
    ar.ReadString(sn);
    ar.ReadString(json);
    const int row = Model().FindSn(sn);
    if (row < 0)
        return;
    const auto root = qvwire::ParseJsonText(json);
    // The object test must precede isMember, which JsonCpp allows only on an object or null value.
    if (!root || !root->isObject() || !root->isMember("cmdrs"))
        return;
    const Json::Value& result = (*root)["cmdrs"];
    const std::int32_t rsn = result.isObject() ? JsonGetInt(result, "rsn") : 0;
    const std::string rss = result.isObject() ? JsonGetString(result, "rss") : std::string();
    Model().SetCells(row, kColProgress, {qvtext::FormatStdStringAny("网关响应: %s. Err:%d", rss.c_str(), rsn)});
}

} // namespace qvconsole
