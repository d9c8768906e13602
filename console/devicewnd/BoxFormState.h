#pragma once
// CBoxFormState: the "状态检索" page. Asks the gateway for its run mode, starts its
// remote-maintenance component or asks for its network interfaces and routes (KMsg 50009
// with parameter 0, 1 or 2) and shows the gateway's last answer as text.
#include "console/devicewnd/BoxForm.h"

#include <string>

class QPlainTextEdit;

namespace qvwire {
struct TKMsg;
}

namespace qvconsole {

class CBoxFormState : public CBoxForm {
public:
    // Buttons (their command ids) and the parameter each sends.
    enum : int { kIdRunMode = 1119, kIdStartMaint = 1120, kIdNetwork = 1121 };

    explicit CBoxFormState(CBoxDoc& doc, QWidget* parent = nullptr);

    // Sends 50009 with parameter 0, 1 or 2 (a button's command).
    void SendFetchState(int param);
    void OnCommand(int id);

    // Shows every stored state reply in order (the last one stays) and frees them all.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // The answer part of a reply's text (after the header line); empty when nothing is shown.
    static std::string ReplyBody(const qvwire::TKMsg& reply);
    // The text of the edit (GBK, CR LF line ends).
    const std::string& Text() const { return m_strText; }

    // The start record of the remote-maintenance component (20 bytes).
    static std::string StartRecord();

private:
    void ShowReply(const qvwire::TKMsg& reply);

    QPlainTextEdit* m_pEdit = nullptr;
    std::string m_strText;
};

} // namespace qvconsole
