#pragma once
// CSearchDlg: "设备维护连接激活", the LAN search window. Its UDP socket on LocalSearchPort
// broadcasts the search, polls every listed device every 3 s and sends each device the
// start or stop of its maintenance link to the bridge port; devices that report themselves
// inactive are activated again while their auto-activation is on. Closing it only hides it.
#include "common/sys/MsgTarget.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace qvfieldgate {

class CFGEApp;
class CSearchDevice;
class CSearchSocket;

class CSearchDlg : public QDialog, public qvsys::CMsgTarget {
public:
    static constexpr int kMaxLines = 1024;
    static constexpr int kPollMs = 3000;
    enum : int { kCmdActivate = 55000, kCmdActivateAll = 55001, kCmdStop = 55002, kCmdStopAll = 55003,
                 kCmdProperties = 55004, kCmdRemove = 55005 };

    // devicePort: the gateways' search port (2008; tests use another). unattended: a socket
    // that cannot be opened is reported in the log, not in a box nobody may answer.
    CSearchDlg(CFGEApp& app, QWidget* parent = nullptr, std::uint16_t devicePort = 2008, bool unattended = false);
    ~CSearchDlg() override;

    bool IsSocketOpen() const;
    void OnBroadcast();
    void ActivateDevice(CSearchDevice& device);
    void ActivateAll();
    void StopDevice(CSearchDevice& device);
    void StopAllDevices(bool keepAutoActive);
    void RemoveDevice(CSearchDevice& device);
    void PollStatus();
    // Menu commands on the row of `row`.
    void OnCommand(int command, int row);

    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override {}
    void OnTimer(std::uint32_t timerId) override;
    // One waiting datagram (from the socket's read event).
    void OnDatagram();

    std::vector<std::string> Lines() const;
    std::string RowText(int row, int column) const;
    int RowCount() const;

    QLineEdit* broadcast;
    QLineEdit* bindCode;
    QTreeWidget* rows;
    QListWidget* list;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void AddLine(const std::string& gbk);
    void SendFrame(const std::string& ip, std::uint32_t command, const std::vector<std::uint8_t>& payload);
    void InsertRow(CSearchDevice& device);
    void RefreshRow(CSearchDevice& device);
    void RefreshAll();
    int SendActivation(CSearchDevice& device);   // 1 sent, 0 invalid, -1 the relay does not listen
    void NotActivated(const CSearchDevice& device);
    void ShowContextMenu(const QPoint& pos);

    CFGEApp& m_app;
    std::unique_ptr<CSearchSocket> m_socket;
    std::uint16_t m_devicePort;
};

} // namespace qvfieldgate
