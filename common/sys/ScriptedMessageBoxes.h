#pragma once
// For tests: while alive, answers every message box from a script of replies and records
// what was asked. With the script used up it answers as an unattended box would.
#include "common/sys/MessageBox.h"

#include <deque>
#include <mutex>
#include <vector>

namespace qvsys {

class CScriptedMessageBoxes {
public:
    CScriptedMessageBoxes();
    explicit CScriptedMessageBoxes(std::vector<int> replies);
    ~CScriptedMessageBoxes(); // puts the previous handler back
    CScriptedMessageBoxes(const CScriptedMessageBoxes&) = delete;
    CScriptedMessageBoxes& operator=(const CScriptedMessageBoxes&) = delete;

    void Reply(int answer); // appends one reply to the script
    std::vector<MessageBoxRequest> Asked() const;
    std::size_t Count() const;
    // The text of the last box (GBK), empty when none was shown.
    std::string LastText() const;

private:
    int Answer(const MessageBoxRequest& request);

    mutable std::mutex m_lock;
    std::deque<int> m_replies;
    std::vector<MessageBoxRequest> m_asked;
    MessageBoxHandler m_previous;
};

} // namespace qvsys
