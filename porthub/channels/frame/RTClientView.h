#pragma once
// CRTClientView: the window of a channel's RT link ("编程链路"), opened with the run
// window's "?" button. It shows the link's five counters and its own log list, read from
// the widget-free CRTClientWnd every 100 ms while the window is visible. Enter, Escape and
// the close box only hide it; it lives as long as its run window.
#include <QDialog>

#include <deque>
#include <string>

class QLabel;
class QListWidget;
class QTimer;

namespace qvporthub {

class CRTClientWnd;

class CRTClientView final : public QDialog {
public:
    static constexpr int kTemplate = 336;
    static constexpr int kRefreshMs = 100;
    // Control ids of the counters and the list.
    enum : int {
        IDC_LINK_LIST = 1000,
        IDC_FRAMES_SENT = 1058,
        IDC_FRAMES_RECEIVED = 1059,
        IDC_BYTES_SENT = 1060,
        IDC_BYTES_RECEIVED = 1061,
        IDC_BUS_RECEIVED = 1062,
    };

    CRTClientView(const CRTClientWnd& link, QWidget* parent);
    ~CRTClientView() override;

    // Reads the counters and the new list lines now.
    void Refresh();
    // A counter's text (GBK), by its control id; the list's lines.
    std::string CounterText(int id) const;
    QListWidget* List() const { return m_pList; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void accept() override {}
    void reject() override {}

private:
    void RefreshList();

    const CRTClientWnd& m_link;
    QLabel* m_counters[5] = {};
    QListWidget* m_pList = nullptr;
    QTimer* m_pTimer = nullptr;
    std::deque<std::string> m_shown;  // the link's lines the list holds
};

} // namespace qvporthub
