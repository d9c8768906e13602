#pragma once
// CBoxRSMgrWnd: the state-change window for one gateway chosen in the navigation tree. It
// puts the gateway on the platform's blacklist or deletes it from the platform (KMsg 6100
// with param 0 or 1); the reply for the shown SN takes the gateway out of the console.
#include "console/fleet/FleetWnd.h"

#include "common/sys/MsgTarget.h"
#include "common/wire/KMsg.h"

#include <memory>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qvconsole {

class CBoxRSMgrWnd : public CFleetWnd, public qvsys::CMsgTarget {
public:
    static constexpr int kTemplateId = 340;
    static constexpr const char* kCaption = "设备状态修改";

    explicit CBoxRSMgrWnd(QWidget* parent);

    void ShowForDevice(std::string sn, std::string name, std::string desc);
    // Button 1081 "提交".
    void OnSubmit();
    // The reply the dispatcher hands over, replacing the one held.
    void HoldReply(std::unique_ptr<qvwire::TKMsg> msg) { m_pReply = std::move(msg); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    QComboBox* Command() const { return m_pCombo; }
    QPushButton* SubmitButton() const { return m_pSubmit; }
    std::string ReplyText() const; // edit 1038

private:
    void OnBoxData();

    std::string m_strSN, m_strName, m_strDesc;
    QLineEdit* m_pEdits[4];
    QComboBox* m_pCombo;
    QPushButton* m_pSubmit;
    std::unique_ptr<qvwire::TKMsg> m_pReply;
};

} // namespace qvconsole
