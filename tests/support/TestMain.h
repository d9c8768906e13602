#pragma once
// What every test executable does before its first test.
namespace qvtest {

// Gives this test process a runtime folder of its own (XDG_RUNTIME_DIR), removed when the
// process ends; a QV_RUNTIME_DIR in the environment is dropped (a test that wants one sets it).
// The programs name their window registry, locks and shared-memory mailboxes after that folder,
// so tests running side by side, in one suite or in two, never meet through them, whatever the
// shell exported. The processes a test starts inherit it.
void UsePrivateRuntimeFolder();

} // namespace qvtest
