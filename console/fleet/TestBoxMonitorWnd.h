#pragma once
// CTestBoxMonitorWnd: the gateways on the factory test bench (KMsg 3004), filtered by SN;
// activation of a box's built-in network channel (3005) and a restart notice (3007).
// CTestBoxAxParamWnd: the server and port of an activation.
#include "console/fleet/FleetListWnd.h"

#include "common/wire/KMsg.h"

#include <QDialog>

class QLineEdit;

namespace qvconsole {

class CTestBoxAxParamWnd : public QDialog {
public:
    static constexpr int kTemplateId = 1101;
    explicit CTestBoxAxParamWnd(QWidget* parent);
    // After OK: the trimmed server text and atoi of the port.
    std::string Server() const;
    int Port() const;

private:
    QLineEdit* m_pServer;
    QLineEdit* m_pPort;
};

class CTestBoxMonitorWnd : public CFleetListWnd {
public:
    static constexpr int kTemplateId = 1100;
    static constexpr const char* kCaption = "网关心跳 监视器";
    enum : int { ID_REFRESH = 40000, ID_ACTIVATE = 40002, ID_RESTART = 40003, ID_FILTER = 40004 };

    explicit CTestBoxMonitorWnd(QWidget* parent);

    // Fills the list from the box list's test boxes whose SN holds the filter (exact case).
    void Fill(const std::string& filter);
    // Kinds 3004 and 3005.
    void OnTestBoxListReply(const qvwire::TKMsg& msg);
    QLineEdit* FilterEdit() const { return m_pFilter; }
    std::string StatusText() const;

    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;

private:
    void SetStatus(const std::string& text);

    QLineEdit* m_pFilter;
    QLineEdit* m_pStatus;
};

} // namespace qvconsole
