/*
 * Asks the user for a path, through an installed chooser if there is one and Qt's file dialogs
 * otherwise. Each Choose function packs its arguments into a request and hands it to Ask, which
 * picks the dialog by kind and turns a cancel into nullopt. The chooser is a single object shared
 * by all callers, and SetFileChooser swaps it.
 */
#include "common/ui/FileChooser.h"

#include "common/text/qt/QtText.h"

#include <QFileDialog>

namespace qvui {

namespace {

// "网关设备清单(*.csv)|*.csv|" as Qt wants it: the descriptions, which name their patterns.
// Split after conversion: a GBK trail byte may be 0x7C.
QString QtFilter(const std::string& filter)
{
    // Descriptions stand at even positions, patterns at odd ones. The example above splits into
    // three parts: index 0 is kept, index 1 is skipped, and index 2, empty after the closing bar,
    // is dropped.
    const QStringList parts = qvtext::GbkToQString(filter).split(QLatin1Char('|'));
    QStringList names;
    for (int i = 0; i < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            names << parts[i];
    return names.join(QStringLiteral(";;"));
}

FileChooser& Chooser()
{
    static FileChooser chooser;
    return chooser;
}

std::optional<std::filesystem::path> Ask(const FileChooserRequest& request)
{
    // An empty std::function tests false, so the Qt dialogs run until a chooser is installed.
    if (const FileChooser& chooser = Chooser())
        return chooser(request);
    QString chosen;
    if (request.kind == FileChooserRequest::kSaveFile) {
        // Qt's save dialog asks before overwriting unless told not to.
        chosen = QFileDialog::getSaveFileName(
            request.owner, {}, {}, QtFilter(request.filter));
    } else if (request.kind == FileChooserRequest::kOpenFile) {
        chosen = QFileDialog::getOpenFileName(request.owner, {}, QString::fromStdString(request.start.string()),
                                              QtFilter(request.filter));
    } else {
        chosen = QFileDialog::getExistingDirectory(request.owner,
                                                   qvtext::GbkToQString(request.title), {},
                                                   QFileDialog::ShowDirsOnly);
    }
    // Qt's dialogs return an empty string on cancel.
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

} // namespace

std::optional<std::filesystem::path> ChooseSaveFile(const std::string& filter, QWidget* owner)
{
    FileChooserRequest request;
    request.kind = FileChooserRequest::kSaveFile;
    request.filter = filter;
    request.owner = owner;
    return Ask(request);
}

std::optional<std::filesystem::path> ChooseOpenFile(const std::string& filter, const std::filesystem::path& start,
                                                    QWidget* owner)
{
    FileChooserRequest request;
    request.kind = FileChooserRequest::kOpenFile;
    request.filter = filter;
    request.start = start;
    request.owner = owner;
    return Ask(request);
}

std::optional<std::filesystem::path> ChooseFolder(const std::string& title, QWidget* owner)
{
    FileChooserRequest request;
    request.kind = FileChooserRequest::kFolder;
    request.title = title;
    request.owner = owner;
    auto chosen = Ask(request);
    // Ask has already turned an empty Qt answer into nullopt; this catches an installed chooser
    // that answers with an empty path.
    if (chosen && chosen->empty())
        return std::nullopt;
    return chosen;
}

FileChooser SetFileChooser(FileChooser chooser)
{
    // Moving leaves the shared chooser in an unspecified state, so the new one must be assigned
    // before anyone asks again.
    FileChooser previous = std::move(Chooser());
    Chooser() = std::move(chooser);
    return previous;
}

} // namespace qvui
