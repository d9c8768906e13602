#include "porthub/channels/ChannelKinds.h"

#include "porthub/core/shell/RunWndFactory.h"

namespace qvporthub {

void RegisterChannelKinds()
{
    // One line per kind as its windows come: RegisterChannelKindUi(kind, {maker, dialog}).
}

} // namespace qvporthub
