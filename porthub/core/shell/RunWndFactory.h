#pragma once
// The table through which the frame reaches each channel kind's run window and settings
// dialog. Those live with the channels, above the core; the program fills the table at
// start-up. A kind without an entry gets a run window that does nothing and no dialog.
#include <cstdint>
#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace qvporthub {

class CModule;
class IChannelRunWnd;

struct TChannelKindUi {
    // Makes the kind's run window for the channel, created and hidden. mainWnd is the main
    // frame (the kinds that take a parent use it; the others pass none).
    std::function<std::unique_ptr<IChannelRunWnd>(CModule& module, QWidget* mainWnd)> makeRunWnd;
    // The kind's settings dialog for a new channel (read-only off), to be run modally; OK
    // stores its values in the channel. Null when the kind takes its values without asking
    // (the unattended-start settings).
    std::function<std::unique_ptr<QDialog>(CModule& module, QWidget* parent)> makeNewSettingsDlg;
};

// Enters or replaces a kind's entry.
void RegisterChannelKindUi(std::int32_t kind, TChannelKindUi ui);
// The kind's entry, null when it has none.
const TChannelKindUi* FindChannelKindUi(std::int32_t kind);
// The kind's run window for the channel, or the do-nothing one.
std::unique_ptr<IChannelRunWnd> MakeRunWnd(CModule& module, QWidget* mainWnd);

} // namespace qvporthub
