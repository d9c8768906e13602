#pragma once
// CHPConfigWnd: tells the platform to reload its event-distribution configuration
// (KMsg 5003) and shows the platform's answer.
#include "console/fleet/FleetWnd.h"

#include "common/wire/KMsg.h"

class QLineEdit;

namespace qvconsole {

class CHPConfigWnd : public CFleetWnd {
public:
    static constexpr int kTemplateId = 370;
    static constexpr const char* kCaption = "HPConfig";

    explicit CHPConfigWnd(QWidget* parent);

    // Button 1613 "重载配置".
    void OnReload();
    void OnReloadReply(const qvwire::TKMsg& msg);
    std::string AnswerText() const; // edit 1034

private:
    QLineEdit* m_pAnswer;
};

} // namespace qvconsole
