#pragma once
// Enters every channel kind's run window and settings dialog into the frame's table.
// The program calls it once at start-up, before the saved channels are loaded.
namespace qvporthub {

void RegisterChannelKinds();

} // namespace qvporthub
