/*
 * Builds the popup entries and performs the sends for commands that address either the chosen row
 * or the whole list. Both forms ask for confirmation before the link is fetched.
 */
#include "console/fleet/FleetChosenOrAll.h"

#include "console/fleet/FleetHost.h"

namespace qvconsole {

std::vector<TFleetMenuEntry> ChosenOrAllMenu(std::vector<TFleetMenuEntry> head, bool rowChosen,
                                            std::initializer_list<TFleetMenuEntry> rowEntries,
                                            std::initializer_list<TFleetMenuEntry> allEntries)
{
    // With 1 head entry, 2 row entries and 3 entries for all, a chosen row gives 1 + 2 + 1 + 3 = 7
    // entries; without one the list has 4 and no separator.
    if (rowChosen) {
        head.insert(head.end(), rowEntries);
        head.push_back({0, {}});
    }
    head.insert(head.end(), allEntries);
    return head;
}

void SendToChosenOrAll(CFleetListWnd& wnd, bool all, int snColumn,
                       const std::function<void(CRMClientWnd& link, const std::string& sn)>& send)
{
    if (!all && (wnd.ChosenRow() < 0 || wnd.ChosenRow() >= wnd.Model().Count()))
        return;
    if (!ConfirmFleetOperation(&wnd))
        return;
    if (!all) {
        if (CRMClientWnd* link = CheckFleetLink(&wnd))
            send(*link, wnd.Model().Cell(wnd.ChosenRow(), snColumn));
        return;
    }
    // A null link ends the loop before its first pass, without a message.
    CRMClientWnd* link = FleetHost().RMClient();
    for (int i = 0; link && i < wnd.Model().Count(); ++i)
        send(*link, wnd.Model().Cell(i, snColumn));
}

} // namespace qvconsole
