/*
 * Loads the qtbase catalogue from Qt's translations folder and installs it, remembering success
 * for later calls.
 */
#include "common/ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qvui {

bool InstallQtTranslation()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    // Set only on success, so a failed call can be repeated.
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    // Installing does not transfer ownership; the application as parent keeps it alive.
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

} // namespace qvui
