/*
 * Swaps a group of staged files in by rename and undoes the swap when one rename fails. Each item
 * carries its own state: Prepare records the backup name, Commit marks the item placed, and the
 * rollback reads both to decide what to undo. Prepare must have succeeded before Commit, because
 * Commit takes an item without a backup for a new file and would unlink its target in a rollback.
 * The stored error steers both and is never reset, so one object serves one set once.
 */
#include "patcher/core/FileSetReplacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qvpatcher {

namespace fs = std::filesystem;

namespace {

// Tries for a backup name that no one left behind (a pid may come back after a restart).
constexpr int kBackupNameTries = 16;

} // namespace

CFileSetReplacement::CFileSetReplacement(std::vector<qvsys::StagedReplacement> staged)
{
    m_items.reserve(staged.size());
    for (auto& s : staged)
        m_items.push_back(Item{std::move(s), {}, false});
}

CFileSetReplacement::~CFileSetReplacement()
{
    Discard();
}

// Keeps the first failure only, so FailedFile and FailedError report the cause and not a later
// consequence.
void CFileSetReplacement::Fail(const fs::path& file, int err)
{
    if (m_failedError != 0)
        return;
    m_failedFile = file;
    m_failedError = err;
}

bool CFileSetReplacement::Prepare()
{
    for (auto& item : m_items) {
        const fs::path& target = item.staged.target;
        struct stat st{};
        // lstat looks at the name itself, so a symbolic link counts as an existing target even
        // when what it points to is gone.
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue; // a new file: nothing to keep
            Fail(target, errno);
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            Fail(target, EISDIR);
            break;
        }
        int err = EEXIST;
        for (int i = 0; i < kBackupNameTries && err == EEXIST; ++i) {
            fs::path backup = qvsys::BackupName(target);
            err = ::link(target.c_str(), backup.c_str()) == 0 ? 0 : errno;
            // The name is recorded only once the link exists, so RemoveBackups cannot unlink a
            // file that someone else left under it.
            if (err == 0)
                item.backup = std::move(backup);
        }
        if (err != 0) {
            Fail(target, err);
            break;
        }
    }
    if (m_failedError == 0)
        return true;
    Discard();
    return false;
}

CFileSetReplacement::Outcome CFileSetReplacement::Commit()
{
    for (auto& item : m_items) {
        if (::rename(item.staged.temp.c_str(), item.staged.target.c_str()) != 0) {
            Fail(item.staged.target, errno);
            break;
        }
        item.staged.temp.clear();
        item.placed = true;
    }
    if (m_failedError == 0) {
        // Only once the new set is on disk may the old one go.
        SyncFolders();
        RemoveBackups();
        return Outcome::Replaced;
    }
    // Back to the old set, latest first, so a file named twice ends as it began.
    bool whole = true;
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (!it->placed)
            continue;
        // An item without a backup was a new file, so undoing it means removing it. If such a file
        // is named twice in the set, the first pass unlinks it and the second gets ENOENT, which
        // also counts as undone.
        const bool back = it->backup.empty() ? ::unlink(it->staged.target.c_str()) == 0 || errno == ENOENT
                                             : ::rename(it->backup.c_str(), it->staged.target.c_str()) == 0;
        if (back)
            it->backup.clear();
        whole = whole && back;
    }
    Discard();
    SyncFolders();
    return whole ? Outcome::Unchanged : Outcome::Mixed;
}

void CFileSetReplacement::RemoveBackups()
{
    for (auto& item : m_items) {
        if (!item.backup.empty())
            ::unlink(item.backup.c_str());
        item.backup.clear();
    }
}

void CFileSetReplacement::Discard()
{
    for (auto& item : m_items)
        qvsys::DiscardReplacement(item.staged);
    RemoveBackups();
}

void CFileSetReplacement::SyncFolders() const
{
    // Files of one folder share a single sync.
    std::vector<fs::path> folders;
    for (const auto& item : m_items) {
        const fs::path folder = item.staged.target.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    for (const auto& folder : folders)
        qvsys::SyncFolder(folder);
}

} // namespace qvpatcher
