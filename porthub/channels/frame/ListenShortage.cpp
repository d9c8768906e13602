/*
 * Formats the pause line with the retry interval and error code, and the resume line with the
 * number of failed accepts.
 */
#include "porthub/channels/frame/ListenShortage.h"

#include "common/sys/SockError.h"
#include "common/text/StringFormat.h"

namespace qvporthub {

std::string AcceptPausedLine(int code)
{
    return qvtext::FormatStdString("系统描述符或内存不足,无法接入本地连接,每%d毫秒重试. Err=%d",
                                   qvsys::kShortagePauseMs, code);
}

std::string AcceptResumedLine(std::uint64_t failures)
{
    // The cast matches %llu on platforms where std::uint64_t is unsigned long.
    return qvtext::FormatStdString("本地连接恢复接入,此前接入失败%llu次.", static_cast<unsigned long long>(failures));
}

} // namespace qvporthub
