#pragma once
// What every test executable does before its first test.
namespace qvtest {

// Gives this test process a runtime folder of its own (XDG_RUNTIME_DIR, unless QV_RUNTIME_DIR
// already names one), removed when the process ends. The programs name their window registry,
// locks and shared-memory mailboxes after that folder, so tests running side by side, in one
// suite or in two, never meet through them. The processes a test starts inherit it.
void UsePrivateRuntimeFolder();

} // namespace qvtest
