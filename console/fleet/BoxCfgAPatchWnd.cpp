/*
 * Lists the followed gateways with their flag word and turns a menu id into a settings update for
 * one gateway or for the whole list. The command table drives both halves: MenuEntries picks the
 * entries that fit the current state, and OnCommand looks the id up in the same table to get the
 * code and flag to send. A row leads back to its gateway only through the SN in column 1. A send
 * does not refill the list; here that is done by the constructor and the refresh command.
 */
#include "console/fleet/BoxCfgAPatchWnd.h"

#include "common/text/StringFormat.h"
#include "console/fleet/FleetGateways.h"
#include "console/fleet/FleetHost.h"
#include "console/model/BoxCfgParam.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"
#include "console/platform/RMDispatcherLogon.h"

namespace qvconsole {

namespace {

struct TCfgCommand {
    int id;
    const char* text;
    bool push;   // shown only with the platform's push flag and rights bit value 1
    bool all;    // all rows, else the chosen row
    std::int32_t code;
    // Goes into the settings JSON, while the code travels beside it. The cancel commands use flag
    // 0: 40021 sends code 8 with flag 8, 40023 sends code 8 with flag 0.
    std::uint32_t flag;
};

// In menu order; a separator stands between the groups.
constexpr TCfgCommand kCommands[] = {
    {40000, "设置 选中设备 禁止对时", false, false, 0, 1},
    {40002, "取消 选中设备 禁止对时", false, false, 0, 0},
    {40001, "设置 全部设备 禁止对时", false, true, 0, 1},
    {40003, "取消 全部设备 禁止对时", false, true, 0, 0},
    {40010, "设置 选中设备 允许推送数据", true, false, 1, 2},
    {40020, "设置 选中设备 允许推送事件", true, false, 8, 8},
    {40012, "取消 选中设备 允许推送数据", true, false, 1, 0},
    {40022, "取消 选中设备 允许推送事件", true, false, 8, 0},
    {40011, "设置 全部设备 允许推送数据", true, true, 1, 2},
    {40021, "设置 全部设备 允许推送事件", true, true, 8, 8},
    {40013, "取消 全部设备 允许推送数据", true, true, 1, 0},
    {40023, "取消 全部设备 允许推送事件", true, true, 8, 0},
};

std::vector<TFleetColumn> BoxCfgAPatchWndColumns()
{
    return {{"序号", 50},    {"SN", 160},       {"名称", 120},   {"描述", 200},
            {"禁止对时", 100}, {"数据传输", 100}, {"事件传输", 100}};
}

bool PushFlag()
{
    return (AppCfgFlags(App()) & 4) != 0;
}

// The flag is paired with a default record, so the text does not draw on the present settings of
// any gateway.
std::string SettingsJson(std::uint32_t flag)
{
    std::string json;
    TBoxCfgParam::ToJson(flag, TBoxCfgParam(), json);
    return json;
}

} // namespace

CBoxCfgAPatchWnd::CBoxCfgAPatchWnd(QWidget* parent)
    : CFleetListWnd(kTemplateId, kCaption, parent, BoxCfgAPatchWndColumns(), 1)
{
    FillList();
}

void CBoxCfgAPatchWnd::FillList()
{
    const bool push = PushFlag();
    FillFromGateways(
        [push](int n, const CXBox& box) -> CFleetListModel::Row {
            // A gateway without a parameter record is shown as if its flags were 0.
            const std::uint32_t flags = box.m_pCfgParam ? box.m_pCfgParam->m_dwRxFlags : 0;
            // Without the platform's push flag both push columns read 允许 whatever the bits are.
            // With it, flags 9 give 1, --- and 允许 in the last three columns.
            auto allowed = [&](std::uint32_t bit) { return !push || (flags & bit) ? "允许" : "---"; };
            return {qvtext::FormatStdString("%d", n), box.m_strSN, box.m_strName, FleetDescText(box),
                    qvtext::FormatStdString("%d", flags & 1 ? 1 : 0), allowed(2), allowed(8)};
        },
        kRowCap);
}

std::vector<TFleetMenuEntry> CBoxCfgAPatchWnd::MenuEntries() const
{
    const bool push = PushFlag() && (App().m_dwRights & 1) != 0;
    const bool row = m_nChosen >= 0;
    std::vector<TFleetMenuEntry> e{{ID_REFRESH, "刷新"}};
    bool lastPush = false, lastAll = false, first = true;
    for (const TCfgCommand& c : kCommands) {
        if ((c.push && !push) || (!c.all && !row))
            continue;
        // A separator goes in when the push or all value changes, and before the first command to
        // part it from refresh. With no row chosen and no push rights the menu is refresh,
        // separator, 40001, 40003.
        if (first || c.push != lastPush || c.all != lastAll)
            e.push_back({0, {}});
        first = false;
        lastPush = c.push;
        lastAll = c.all;
        e.push_back({c.id, c.text});
    }
    return e;
}

void CBoxCfgAPatchWnd::OnCommand(int id)
{
    if (id == ID_REFRESH) {
        FillList();
        return;
    }
    const TCfgCommand* cmd = nullptr;
    for (const TCfgCommand& c : kCommands)
        if (c.id == id)
            cmd = &c;
    if (!cmd)
        return;
    const std::string json = SettingsJson(cmd->flag);
    if (!cmd->all) {
        // The chosen index is checked against the present row count because it is used to read the
        // SN from the model.
        if (m_nChosen < 0 || m_nChosen >= Model().Count())
            return;
        if (CRMClientWnd* link = CheckFleetLink(this))
            ReportFleetSend(link->SendBoxDescUpdate(Model().Cell(m_nChosen, 1), 0, cmd->code, json), this);
        return;
    }
    if (!ConfirmFleetOperation(this))
        return;
    // The link is checked first: without one the command would go nowhere.
    CRMClientWnd* link = CheckFleetLink(this);
    if (!link)
        return;
    // The whole list goes out in one call, so the user gets one report instead of one per gateway.
    std::vector<CRMClientWnd::TBoxDescSet> sets;
    sets.reserve(Model().Count());
    for (int i = 0; i < Model().Count(); ++i)
        sets.push_back({Model().Cell(i, 1), 0, cmd->code, json});
    ReportFleetSend(link->SendBoxDescUpdates(sets), this);
}

} // namespace qvconsole
