#pragma once
// The gateways a fleet list shows: the box list in its order, without gateways marked
// absent and, while the navigation pane exists, without those its filter rejects.
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qvconsole {

class CXBox;
class CXDb;
struct TNaviFilter;

// At most `limit` gateways (no limit by default). db null: none.
std::vector<CXBox*> FleetGateways(const CXDb* db, const TNaviFilter* filter,
                                  std::size_t limit = std::numeric_limits<std::size_t>::max());

// The description column: "%s :%s" (description, alias) when the gateway's settings
// record has an alias, else the description.
std::string FleetDescText(const CXBox& box);

// The gateways an upgrade window lists: FleetGateways of the application's box list under the
// navigation filter, without those named "_emb_kqz_win" (any case) and those keep rejects;
// at most limit.
std::vector<CXBox*> UpgradeGateways(std::size_t limit, const std::function<bool(const CXBox&)>& keep = {});

} // namespace qvconsole
