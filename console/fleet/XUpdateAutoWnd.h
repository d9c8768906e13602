#pragma once
// CXUpdateAutoWnd: one gateway's automatic firmware upgrade: the platform's and the
// gateway's firmware versions, whether the upgrade is allowed, and the running task. It
// refreshes itself every 10 s while visible; the operator allows or forbids the upgrade.
#include <QDialog>

#include <cstdint>

#include "console/model/XBox.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qvwire {
struct TKMsg;
}

namespace qvconsole {

// The state line of a gateway's upgrade task in its own window.
std::string AutoUpgradeDeviceStateText(const CXBox& box);

class CXUpdateAutoWnd : public QDialog, public IXBoxWnd {
public:
    static constexpr int kTemplateId = 358;
    static constexpr std::int64_t kRefreshSeconds = 10;

    CXUpdateAutoWnd(QWidget* parent, CXBox* box);

    // Navigator command 51014: the gateway's window, made hidden on first use, then shown.
    static CXUpdateAutoWnd* OpenFor(CXBox& box);
    void ShowForDevice();

    void OnTimer();
    void OnRefresh();
    void OnParamCheck();
    void OnAllow();
    void OnForbid();
    void OnAutoUpgradeReply(const qvwire::TKMsg& msg);

    // Edit by control id (1034, 1035, 1036, 1024 to 1028).
    QLineEdit* Field(int id) const;
    QCheckBox* ParamCheck() const { return m_pParam; }
    QPushButton* AllowButton() const { return m_pAllow; }
    QPushButton* ForbidButton() const { return m_pForbid; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Send(std::int32_t kind, std::int32_t param);
    void FillFields(const std::string& info);

    CXBox* m_pBox;
    std::int64_t m_tmRefresh = 0;
    QCheckBox* m_pParam = nullptr;
    QPushButton* m_pAllow = nullptr;
    QPushButton* m_pForbid = nullptr;
    QTimer* m_pTimer = nullptr;
    QLineEdit* m_fields[8] = {};
};

} // namespace qvconsole
