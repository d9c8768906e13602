#pragma once
// Puts a staged set of files (one module) in place all or nothing. Before the first rename
// every file about to be replaced gets a second name beside it (a hard link): that keeps the
// old file to put back, and proves the file may be replaced, since an immutable or
// append-only file refuses the link as it would the rename, and a read-only mount refuses
// both. A rename that still fails puts the backups back, and the new files of the set go.
// The backups go once every file is in place and its folder synced.
#include "common/sys/ReplaceFile.h"

#include <filesystem>
#include <vector>

namespace qvpatcher {

class CFileSetReplacement {
public:
    enum class Outcome {
        Replaced,  // every file is the new one
        Unchanged, // a rename failed; every file is the old one again
        Mixed,     // a rename failed and the old files could not all be put back
    };

    // The staged temporaries of the set, in the order they are put in place.
    explicit CFileSetReplacement(std::vector<qvsys::StagedReplacement> staged);
    // Removes the temporaries and backups still there.
    ~CFileSetReplacement();
    CFileSetReplacement(const CFileSetReplacement&) = delete;
    CFileSetReplacement& operator=(const CFileSetReplacement&) = delete;

    // Makes the backups. False: nothing of the set changed, its temporaries and backups are gone.
    bool Prepare();
    // Renames every temporary over its target. Temporaries and backups are gone afterwards,
    // and every folder touched is synced.
    Outcome Commit();

    // The target whose backup or rename failed, and why (errno).
    const std::filesystem::path& FailedFile() const { return m_failedFile; }
    int FailedError() const { return m_failedError; }

private:
    struct Item {
        qvsys::StagedReplacement staged;
        std::filesystem::path backup; // empty: the target did not exist
        bool placed = false;
    };
    void Fail(const std::filesystem::path& file, int err);
    void RemoveBackups();
    void Discard();
    void SyncFolders() const;

    std::vector<Item> m_items;
    std::filesystem::path m_failedFile;
    int m_failedError = 0;
};

} // namespace qvpatcher
