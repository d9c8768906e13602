/*
 * Checks that a link exists before asking whether it is connected, then passes the request to
 * SendKMsg under the serial number of the page's box. True means only that the request was handed
 * over, not that a reply arrived.
 */
#include "console/devicewnd/RecordPageQuery.h"

#include "common/sys/MessageBox.h"
#include "console/devicewnd/BoxForm.h"
#include "console/model/XBox.h"
#include "console/platform/RMClientWnd.h"

namespace qvconsole {

bool SendRecordQuery(CBoxForm& page, std::int32_t kind, std::int32_t param, std::int32_t third, bool warn)
{
    CRMClientWnd* link = CBoxForm::Link();
    if (!link) {
        if (warn)
            qvsys::QvMessageBox("通讯异常!", "提示", qvsys::MB_OK, &page);
        return false;
    }
    if (!link->IsConnected()) {
        if (warn)
            qvsys::QvMessageBox("通讯中断!", "提示", qvsys::MB_OK, &page);
        return false;
    }
    link->SendKMsg(page.Box().m_strSN, 0, 0, {}, kind, param, third, {}, nullptr, 0);
    return true;
}

} // namespace qvconsole
