/*
 * Installs a handler that passes each message box request to Answer, which records it and takes
 * the next reply from the front of the queue. One mutex guards the replies and the record, so
 * boxes may come from other threads than the one that reads them.
 */
#include "common/sys/ScriptedMessageBoxes.h"

namespace qvsys {

CScriptedMessageBoxes::CScriptedMessageBoxes() : CScriptedMessageBoxes(std::vector<int>{}) {}

CScriptedMessageBoxes::CScriptedMessageBoxes(std::vector<int> replies)
    : m_replies(replies.begin(), replies.end())
{
    // The handler holds this object's address. Nested objects must end in reverse order, or the
    // later one would reinstall a handler whose object is gone.
    m_previous = SetMessageBoxHandler([this](const MessageBoxRequest& r) { return Answer(r); });
}

CScriptedMessageBoxes::~CScriptedMessageBoxes()
{
    SetMessageBoxHandler(std::move(m_previous));
}

void CScriptedMessageBoxes::Reply(int answer)
{
    std::lock_guard guard(m_lock);
    m_replies.push_back(answer);
}

int CScriptedMessageBoxes::Answer(const MessageBoxRequest& request)
{
    std::lock_guard guard(m_lock);
    m_asked.push_back(request);
    // The request is already recorded here, so unanswered boxes count in Asked and Count too.
    if (m_replies.empty())
        return UnansweredMessageBoxResult(request.type);
    int answer = m_replies.front();
    m_replies.pop_front();
    return answer;
}

std::vector<MessageBoxRequest> CScriptedMessageBoxes::Asked() const
{
    std::lock_guard guard(m_lock);
    return m_asked;
}

std::size_t CScriptedMessageBoxes::Count() const
{
    std::lock_guard guard(m_lock);
    return m_asked.size();
}

std::string CScriptedMessageBoxes::LastText() const
{
    std::lock_guard guard(m_lock);
    return m_asked.empty() ? std::string() : m_asked.back().text;
}

} // namespace qvsys
