#pragma once
// CRMBoxList: the platform session's hold on the gateway list. It paces the list and status
// requests (the list asked for every 60 s until a whole one arrives, the status every 300 s)
// and takes the list, status and value-push frames into the box database, inflating packed
// bodies first. Owned by the platform session and run on its thread.
#include "common/wire/RPFrame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qvporthub {

class CXDb;

class CRMBoxList {
public:
    static constexpr std::int64_t kListEvery = 60;
    static constexpr std::int64_t kStatusEvery = 300;

    bool Needed() const { return m_bNeedList; }
    void SetNeeded() { m_bNeedList = true; }
    // The link was reset or became ready: the status is asked for at the next chance.
    void ForgetStatus() { m_tmLastStatus = 0; }
    // Whether the list (the status) is to be asked for now; when so, now is noted as the
    // last time. A noted time later than now (the clock was set back) is taken as now.
    bool ListDue(std::int64_t now);
    bool StatusDue(std::int64_t now);
    // A platform list version other than the database's makes the list needed again.
    void CheckVersion(std::uint32_t platformVersion);

    // Frame handlers: the list of the given platform generation, the gateway states, and
    // the value pushes, where each state change is set and then told to onStateChange.
    void TakeList(const qvwire::RPFrameHeader& header, const std::uint8_t* p, std::size_t n,
                  int platGen);
    void TakeStatus(const qvwire::RPFrameHeader& header, const std::uint8_t* p, std::size_t n);
    void TakeValuePush(const std::uint8_t* p, std::size_t n,
                       const std::function<void()>& onStateChange);

    // A packed body inflated into `out`; false when it does not.
    static bool Unpack(const qvwire::RPFrameHeader& header, const std::uint8_t* p, std::size_t n,
                       std::vector<std::uint8_t>& out);

private:
    // The box database a list frame goes to, with its body unpacked into `body`; null when
    // there is none or the body does not unpack.
    static CXDb* ListBody(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                          std::size_t n, std::vector<std::uint8_t>& body);

    bool m_bNeedList = false;
    std::int64_t m_tmLastList = 0;
    std::int64_t m_tmLastStatus = 0;
};

} // namespace qvporthub
