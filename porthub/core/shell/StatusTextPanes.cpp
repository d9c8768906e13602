/*
 * Keeps the text and colour of two status bar panes and mirrors them into labels when a bar was
 * given. The result code picks the colour, which is stored as a COLORREF and converted only for
 * the label. The getters read the stored values, so they work without a bar.
 */
#include "porthub/core/shell/StatusTextPanes.h"

#include "common/text/qt/QtText.h"

#include <QColor>
#include <QLabel>
#include <QStatusBar>

namespace qvporthub {

namespace {

QColor FromColorRef(std::uint32_t ref)
{
    // Red is the low byte: 0xCC1C20 gives red 0x20, green 0x1C, blue 0xCC.
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

} // namespace

CStatusTextPanes::CStatusTextPanes(QStatusBar* bar)
{
    if (!bar)
        return;
    for (int i = 0; i < kPaneCount; ++i) {
        m_labels[i] = new QLabel(bar);
        // Stretch 1 lets pane 0 take the spare width.
        bar->addWidget(m_labels[i], i == 0 ? 1 : 0);
    }
}

std::uint32_t CStatusTextPanes::ColourOf(std::int32_t code)
{
    if (code == 0)
        return kBlack;
    if (code > 0)
        return kBlue;
    if (code == -1)
        return kMinus1;
    if (code == -2)
        return kMinus2;
    return kRed;
}

bool CStatusTextPanes::SetStatusText(int pane, const char* text, std::int32_t code)
{
    if (pane < 0 || pane >= kPaneCount || !text)
        return false;
    m_texts[pane] = text;
    m_colours[pane] = ColourOf(code);
    if (QLabel* label = m_labels[pane]) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, FromColorRef(m_colours[pane]));
        label->setPalette(pal);
        label->setText(qvtext::GbkToQString(m_texts[pane]));
    }
    return true;
}

std::string CStatusTextPanes::Text(int pane) const
{
    return pane >= 0 && pane < kPaneCount ? m_texts[pane] : std::string();
}

std::uint32_t CStatusTextPanes::Colour(int pane) const
{
    return pane >= 0 && pane < kPaneCount ? m_colours[pane] : kBlack;
}

QLabel* CStatusTextPanes::Label(int pane) const
{
    return pane >= 0 && pane < kPaneCount ? m_labels[pane] : nullptr;
}

} // namespace qvporthub
