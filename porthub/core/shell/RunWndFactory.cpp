/*
 * Keeps one entry per channel kind in an array indexed by the kind number and turns a channel into
 * its run window. Registering and looking up both check the kind before indexing, so an unknown
 * kind is ignored or reported as having no entry.
 */
#include "porthub/core/shell/RunWndFactory.h"

#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/Module.h"

#include <QDialog>

#include <array>

namespace qvporthub {

namespace {

std::array<TChannelKindUi, kModuleKindCount>& Table()
{
    // Built on the first call, so an entry may be registered before main() runs.
    static std::array<TChannelKindUi, kModuleKindCount> table;
    return table;
}

// Keeps the place of a kind whose window is not in this program: stopping it and
// replies to it change nothing.
class CIdleRunWnd final : public IChannelRunWnd {
public:
    void StopMapping() override {}
    void OnPortReply(std::uint16_t, const std::string&, const qvsys::TGuid&, std::uint32_t,
                     std::int32_t, const std::string&, std::int32_t, const std::uint8_t*) override
    {
    }
};

} // namespace

void RegisterChannelKindUi(std::int32_t kind, TChannelKindUi ui)
{
    if (IsModuleKind(kind))
        Table()[static_cast<std::size_t>(kind)] = std::move(ui);
}

const TChannelKindUi* FindChannelKindUi(std::int32_t kind)
{
    if (!IsModuleKind(kind))
        return nullptr;
    const TChannelKindUi& ui = Table()[static_cast<std::size_t>(kind)];
    // An entry without makeRunWnd counts as none, even if it has a settings dialog.
    return ui.makeRunWnd ? &ui : nullptr;
}

std::unique_ptr<IChannelRunWnd> MakeRunWnd(CModule& module, QWidget* mainWnd)
{
    // A maker that returns null also ends at the idle window, so the caller gets a window in
    // either case.
    if (const TChannelKindUi* ui = FindChannelKindUi(module.m_nKind))
        if (std::unique_ptr<IChannelRunWnd> wnd = ui->makeRunWnd(module, mainWnd))
            return wnd;
    return std::make_unique<CIdleRunWnd>();
}

} // namespace qvporthub
