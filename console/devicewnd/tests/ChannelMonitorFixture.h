#pragma once
// The channel monitor page against the fake platform: channel list and packet reply bodies
// built as the gateway writes them, and a page whose WM_BOX_DATA notices come straight to it.
#include "console/devicewnd/BoxFormIoChannel.h"
#include "console/devicewnd/KeyedRowsModel.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"
#include "console/model/XBoxIoChannel.h"
#include "console/model/XBoxIoChannelMsg.h"
#include "testpeers/FakeToolReplies.h"

#include <QTableView>

#include <ctime>
#include <fstream>
#include <iterator>

namespace chanmontest {

using namespace diagtest;

struct TChan {
    std::string name, desc;
};

// 50004 data: result, version, acquisition channels, forwarding channels.
inline std::string ChannelListData(const std::vector<TChan>& acq, const std::vector<TChan>& fwd)
{
    const auto names = [](const std::vector<TChan>& list) {
        std::vector<qvpeers::ChannelName> out;
        for (const auto& c : list)
            out.push_back({c.name, c.desc});
        return out;
    };
    return qvpeers::ChannelListReplyData(names(acq), names(fwd));
}

// Seconds since 1970 of a local wall time.
inline std::int32_t LocalSeconds(int y, int mo, int d, int h, int mi, int s)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<std::int32_t>(std::mktime(&tm));
}

inline CXBoxIoChannelMsg Packet(std::int32_t dir, const std::string& text, std::vector<std::uint8_t> data,
                                std::int32_t time = 1709626150, std::int16_t ms = 7)
{
    CXBoxIoChannelMsg m;
    m.m_nDir = dir;
    m.m_strText = text;
    m.m_nLength = static_cast<std::int32_t>(data.size());
    m.m_pData = std::move(data);
    m.m_tmTime = time;
    m.m_wMs = ms;
    return m;
}

// 50005 data: two ignored int32, the count, the packets with 4-byte times.
inline std::string PacketData(const std::vector<CXBoxIoChannelMsg>& packets)
{
    std::vector<qvpeers::ChannelPacket> out;
    for (const auto& p : packets)
        out.push_back({p.m_nQ, p.m_nA, p.m_tmTime, p.m_wMs, p.m_nDir, p.m_strText,
                       p.m_nLength > 0 ? p.m_pData : std::vector<std::uint8_t>{}});
    return qvpeers::ChannelPacketsReplyData(out);
}

// A 50005 reply names its channel by kind (third value) and name (text).
inline TKMsg PacketReply(std::int32_t kind, const std::string& name, std::vector<CXBoxIoChannelMsg> packets)
{
    TKMsg m = Reply(0, 1, PacketData(std::move(packets)));
    m.m_nParam2 = kind;
    m.m_strText = name;
    return m;
}

inline std::vector<std::uint8_t> Seq(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i);
    return v;
}

inline std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ChannelMonitorTest : public DiagPagesTest {
protected:
    // A page whose notices come straight to it, with the gateway's channel list loaded
    // as a reply would load it: COM1 (acquisition) and UP1 (forwarding).
    std::unique_ptr<CBoxFormIoChannel> OpenPage()
    {
        auto page = std::make_unique<CBoxFormIoChannel>(*doc);
        box->m_hBoxWnd = page->TargetId();
        clip.clear();
        page->SetClipboardWriter([this](const std::string& text) { clip = text; });
        return page;
    }
    void LoadChannels(CBoxFormIoChannel& page)
    {
        const std::string data = ChannelListData({{"COM1", "串口1"}}, {{"UP1", "上行"}});
        CBinArchive ar(CBinArchive::kLoad, data.data(), static_cast<int>(data.size()));
        box->m_pIoChannels->Serialize(ar);
        page.OnBoxData(BOXPAGE_IOCHANNEL, 1);
    }
    // Packets on the gateway's channel as the reply handling leaves them, then the notice.
    void Deliver(CBoxFormIoChannel& page, std::int32_t kind, const std::string& name,
                 std::vector<CXBoxIoChannelMsg> packets)
    {
        CXBoxIoChannel* ch = box->m_pIoChannels->FindChannel(kind, name);
        ASSERT_NE(ch, nullptr);
        for (auto& p : packets)
            ch->m_lstMsgs.push_back(std::make_unique<CXBoxIoChannelMsg>(std::move(p)));
        box->m_pIoChannels->m_lstPending.push_back(ch);
        page.OnBoxData(BOXPAGE_IOCHANNEL, 2);
    }
    std::vector<std::string> Row(const CBoxFormIoChannel& page, int row) const
    {
        std::vector<std::string> cells;
        for (int c = 0; c < 5; ++c)
            cells.push_back(page.Model().Cell(row, c));
        return cells;
    }
    void SelectRows(CBoxFormIoChannel& page, int first, int last)
    {
        page.List()->clearSelection();
        for (int r = first; r <= last; ++r)
            page.List()->selectionModel()->select(page.List()->model()->index(r, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::string clip;
};

} // namespace chanmontest
