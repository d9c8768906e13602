#pragma once
// What the platform session tells a logon dialog that waits on it: the result of the
// logon (0 and "登录成功!", the platform's refusal, -100 / -101 for a lost or closed
// connection) and every log line the session writes meanwhile.
#include <cstdint>
#include <string>

namespace qvporthub {

class IPlatformSessionObserver {
public:
    virtual void OnPlatformLogonResult(std::int32_t code, const std::string& text) = 0;
    virtual void ShowLogLine(const std::string& text) = 0;

protected:
    ~IPlatformSessionObserver() = default;
};

} // namespace qvporthub
