#pragma once
// The seam through which programs ask the user for a file to save or a folder. Programs get
// the Qt dialogs; tests install a chooser that answers from a script and records the
// request. Filters and titles are program text (GBK) in the Windows form
// "网关设备清单(*.csv)|*.csv|".
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace qvui {

struct FileChooserRequest {
    enum Kind { kSaveFile, kFolder, kOpenFile } kind = kSaveFile;
    std::string filter;  // GBK, Windows form (save and open file)
    std::filesystem::path start; // where an open-file dialog starts (empty: anywhere)
    std::string title;   // GBK (folder)
    QWidget* owner = nullptr;
};

// nullopt: cancelled.
using FileChooser = std::function<std::optional<std::filesystem::path>(const FileChooserRequest&)>;

// A save-file dialog that asks before overwriting; nullopt when cancelled.
std::optional<std::filesystem::path> ChooseSaveFile(const std::string& filter, QWidget* owner);
// An open-file dialog for an existing file, starting in folder start; nullopt when cancelled.
std::optional<std::filesystem::path> ChooseOpenFile(const std::string& filter, const std::filesystem::path& start,
                                                    QWidget* owner);
// A folder dialog (folders only); nullopt when cancelled or empty.
std::optional<std::filesystem::path> ChooseFolder(const std::string& title, QWidget* owner);

// Installs a chooser (empty: back to the Qt dialogs); returns the previous one.
FileChooser SetFileChooser(FileChooser chooser);

} // namespace qvui
