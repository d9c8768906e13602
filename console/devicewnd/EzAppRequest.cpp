/*
 * Gathers the steps of a request to a gateway: check the link, write the head, send the body and
 * report in a status line. CheckEzAppLink tells the user what is wrong, whereas SendEzAppKMsg
 * fails silently and does not test the connection itself.
 */
#include "console/devicewnd/EzAppRequest.h"

#include "common/sys/Clock.h"
#include "common/sys/Guid.h"
#include "common/sys/MessageBox.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "console/devicewnd/BoxForm.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/EzApp.h"
#include "console/model/XBox.h"
#include "console/platform/RMClientWnd.h"

#include <QLineEdit>
#include <QTableView>

namespace qvconsole {

bool CheckEzAppLink(QWidget* owner)
{
    CRMClientWnd* link = CBoxForm::Link();
    if (!link) {
        qvsys::QvMessageBox("通讯异常!", "提示", qvsys::MB_OK, owner);
        return false;
    }
    if (!link->IsConnected()) {
        qvsys::QvMessageBox("通讯中断!", "提示", qvsys::MB_OK, owner);
        return false;
    }
    return true;
}

bool SendEzAppKMsg(const CXBox& box, std::int32_t kind, std::int32_t third, const qvwire::CBinArchive& ar)
{
    CRMClientWnd* link = CBoxForm::Link();
    // An overflowed archive holds an incomplete body, so nothing is sent.
    if (!link || ar.HasOverflow())
        return false;
    const std::string_view body = ar.Payload();
    // An empty body goes out as a null pointer with length 0.
    link->SendKMsg(box.m_strSN, 0, 0, {}, kind, 0, third, {}, body.empty() ? nullptr : body.data(),
                   static_cast<std::int32_t>(body.size()));
    // True means the message was handed to the link, not that the gateway received it.
    return true;
}

void WriteEzAppHead(qvwire::CBinArchive& ar, const TEzApp& app)
{
    // Each call writes a fresh GUID, so two requests for the same application differ in their
    // heads.
    ar.WriteString(qvsys::NewGuidBracedText());
    ar.WriteString(app.m_strName);
    ar.WriteString(app.m_strAid);
}

std::string EzAppStatusText(const std::string& message)
{
    return qvtext::TimeToText(static_cast<std::int32_t>(qvsys::Time64())) + " " + message;
}

void ShowStatusLine(QLineEdit* edit, const std::string& message)
{
    // A null edit is ignored, so callers need not check whether the line exists.
    if (edit)
        edit->setText(qvtext::GbkToQString(EzAppStatusText(message)));
}

std::string StatusLineText(const QLineEdit* edit)
{
    return edit ? qvtext::QStringToGbk(edit->text()) : std::string();
}

int FirstSelectedViewRow(const QTableView* view)
{
    return view ? FirstSelectedRow(*view) : -1;
}

} // namespace qvconsole
