// The gateway replies that the diagnosis pages read (state text, interface and debug-switch
// JSON, IED lists and parameters) against arbitrary bytes: no crash, no endless loop on
// counts the data cannot hold, and an interface list only from a well-formed reply.
#include "console/devicewnd/BoxFormState.h"
#include "console/devicewnd/IoIed.h"
#include "console/devicewnd/NetInterface.h"
#include "common/wire/KMsg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        qvwire::TKMsg reply;
        reply.m_nParam = data[0] / 4 % 3;
        reply.m_data = bytes;
        (void)qvconsole::CBoxFormState::ReplyBody(reply);
        break;
    }
    case 1: {
        qvconsole::NetReplyError why = qvconsole::NetReplyError::None;
        const auto nics = qvconsole::ParseNetworkReply(bytes, &why);
        if (why != qvconsole::NetReplyError::None && !nics.empty())
            std::abort();
        break;
    }
    case 2: {
        int state = 7;
        bool has = false;
        (void)qvconsole::ParamsReplyText(bytes, state, has);
        if (!has && state != 7)
            std::abort();
        break;
    }
    default: {
        for (qvconsole::TIoIed& ied : qvconsole::TIoIed::ParseList(bytes)) {
            ied.paramJson = bytes;
            ied.ParseParams();
        }
        break;
    }
    }
    return 0;
}
