#pragma once
// The commands of a gateway list that act on the chosen gateway or on every listed one:
// their part of the popup menu, and the sends after the operator has confirmed.
#include "console/fleet/FleetListWnd.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace qvconsole {

class CRMClientWnd;

// head; then, with a chosen row, rowEntries and a separator; then allEntries.
std::vector<TFleetMenuEntry> ChosenOrAllMenu(std::vector<TFleetMenuEntry> head, bool rowChosen,
                                            std::initializer_list<TFleetMenuEntry> rowEntries,
                                            std::initializer_list<TFleetMenuEntry> allEntries);

// Once the operator confirms, send(link, sn) for the gateway of the chosen row (none chosen:
// nothing is asked; a missing or broken link is said) or, with all, for every listed gateway
// (a send that finds the link down is dropped by the link itself).
void SendToChosenOrAll(CFleetListWnd& wnd, bool all, int snColumn,
                       const std::function<void(CRMClientWnd& link, const std::string& sn)>& send);

} // namespace qvconsole
