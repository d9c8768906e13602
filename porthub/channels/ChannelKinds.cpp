#include "porthub/channels/ChannelKinds.h"

#include "porthub/channels/remote/PPClientRunWnd.h"
#include "porthub/channels/remote/PPClientSetDlg.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/shell/RunWndFactory.h"

namespace qvporthub {

void RegisterChannelKinds()
{
    // One line per kind as its windows come: RegisterChannelKindUi(kind, {maker, dialog}).
    RegisterChannelKindUi(kModulePPClient, {[](CModule& module, QWidget*) -> std::unique_ptr<IChannelRunWnd> {
                                                auto wnd = std::make_unique<CPPClientRunWnd>(module);
                                                wnd->Create();
                                                wnd->hide();
                                                return wnd;
                                            },
                                            [](CModule& module, QWidget* parent) -> std::unique_ptr<QDialog> {
                                                return std::make_unique<CPPClientSetDlg>(
                                                    false, static_cast<CModulePPClient&>(module), parent);
                                            }});
}

} // namespace qvporthub
