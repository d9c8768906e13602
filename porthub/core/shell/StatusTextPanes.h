#pragma once
// CStatusTextPanes: the first two panes of the main frame's status bar and the rule by
// which CMainFrame::SetStatusText colours them (the platform session reports through it).
#include <cstdint>
#include <string>

class QLabel;
class QStatusBar;

namespace qvporthub {

class CStatusTextPanes {
public:
    static constexpr int kPaneCount = 2;
    // Colours as Windows COLORREF values (0x00BBGGRR).
    static constexpr std::uint32_t kBlack = 0x000000;
    static constexpr std::uint32_t kBlue = 0xCC1C20;
    static constexpr std::uint32_t kMinus1 = 0xFF80FF;
    static constexpr std::uint32_t kMinus2 = 0xFF00FF;
    static constexpr std::uint32_t kRed = 0x0000FF;

    // Adds the two panes to the bar (null: text and colour are only kept).
    explicit CStatusTextPanes(QStatusBar* bar = nullptr);

    // Pane 0 or 1 and a non-null text (GBK): sets the pane's text in the code's colour and
    // returns true; anything else changes nothing and returns false.
    bool SetStatusText(int pane, const char* text, std::int32_t code);

    // The colour of a code: 0 black, positive blue, -1 and -2 their own, other negatives red.
    static std::uint32_t ColourOf(std::int32_t code);
    std::string Text(int pane) const;
    std::uint32_t Colour(int pane) const;
    QLabel* Label(int pane) const;

private:
    std::string m_texts[kPaneCount];
    std::uint32_t m_colours[kPaneCount] = {kBlack, kBlack};
    QLabel* m_labels[kPaneCount] = {nullptr, nullptr};
};

} // namespace qvporthub
