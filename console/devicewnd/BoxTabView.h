#pragma once
// CBoxTabView: the tab pages of one gateway's window and the receiving end of every device
// reply for it: WM_BOX_DATA posted to its id is re-posted to the page that owns the data.
// Its 1 s timer keeps the description current, fetches the real-time values once and, in
// follow mode 1, keeps the gateway registered while the window is open.
#include "common/sys/MsgTarget.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QTabWidget;

namespace qvconsole {

class CBoxDoc;
class CBoxForm;
class CXBox;

class CBoxTabView : public QWidget, public qvsys::CMsgTarget {
public:
    // Tabs, in order (1-based as the pages' slots).
    enum : int {
        kTabDb = 1, kTabUDb, kTabEzApp, kTabIoChannel, kTabDX, kTabCJ, kTabSOE, kTabRTLog,
        kTabAPE, kTabTmJitter, kTabState, kTabPSet, kTabECatch, kTabMM, kTabRxRep, kTabShell,
    };
    static constexpr std::uint32_t kTickTimer = 0;
    static constexpr std::uint32_t kTickMs = 1000;
    static constexpr std::int64_t kDescEvery = 10;
    static constexpr std::int64_t kRegisterEvery = 30;

    CBoxTabView(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxTabView() override;

    // Links the gateway to this view (its WM_BOX_DATA target) and starts the timer.
    void OnInitialUpdate();
    // The window is closing: unregisters when registered, stops the page timers and lets go
    // of the gateway, which may be deleted right after.
    void Detach();
    // One timer step at a time; public so that tests can run it at any time.
    void OnTick(std::int64_t now);

    CBoxForm* Page(int tab) const;
    QTabWidget* Tabs() const { return m_pTabs; }
    // The tabs a WM_BOX_DATA page code goes to (code 9 goes to two, and only when both exist).
    static std::vector<int> RouteTabs(qvsys::WPARAM wParam);
    // Routes one WM_BOX_DATA to its page(s).
    void RouteBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam);

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    std::int64_t m_tDescAsked = 0;
    std::int64_t m_tRtFetched = 0;
    std::int64_t m_tRegistered = 0;
    bool m_bRegistered = false;

private:
    void CreatePages();
    void AddPage(int tab, const char* caption, CBoxForm* page);

    CBoxDoc& m_doc;
    CXBox* m_pBox;
    QTabWidget* m_pTabs;
    std::array<CBoxForm*, 17> m_pages{};
};

} // namespace qvconsole
