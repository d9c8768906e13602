#pragma once
// What the logon dialog needs from the platform link: start a logon, hear the link's log
// lines while it waits, and learn the platform's answer. The link window's adapter
// (RMClientLogonLink.h) implements it; tests use a scripted one.
#include <cstdint>
#include <string>

namespace qvconsole {

// A logon as the dialog starts it (texts GBK, already trimmed).
struct TLogonStart {
    std::string m_strHost;
    std::int32_t m_nPort = 0;        // the port connected to
    std::string m_strEnt;            // EID group (application)
    std::string m_strUser;
    std::string m_strPassword;
    std::int32_t m_nRegistMode = 0;  // follow mode 0..2
};

// The dialog side: the one waiting for a logon result.
class ILogonWaiter {
public:
    virtual ~ILogonWaiter() = default;
    // The platform's answer: 0 accepted, otherwise refused; text is the line to show
    // ("登录成功!" or "登录失败! 原因:%s[%d]"). The link forgets the waiter before calling.
    virtual void OnLogonResult(std::int32_t code, const std::string& text) = 0;
    // A line of the link's log while the waiter is registered.
    virtual void OnLinkLogText(const std::string& text) = 0;
};

class ILogonLink {
public:
    virtual ~ILogonLink() = default;
    // Starts a logon and registers the waiter for its result (replacing any other);
    // returns the logon's generation, which grows with every logon started.
    virtual std::uint64_t StartLogon(const TLogonStart& logon, ILogonWaiter* waiter) = 0;
    // Forgets the waiter if it is the registered one (cancel, dialog gone).
    virtual void CancelWait(ILogonWaiter* waiter) = 0;
    virtual bool IsWaiting(const ILogonWaiter* waiter) const = 0;
    virtual bool IsConnected() const = 0;
};

} // namespace qvconsole
