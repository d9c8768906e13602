#include "common/text/qt/QtText.h"

#include "common/text/Gbk.h"

namespace qvtext {

QString GbkToQString(std::string_view gbk)
{
    return QString::fromStdString(GbkToUtf8Marked(gbk));
}

std::string QStringToGbk(const QString& text, bool* ok)
{
    // toStdString turns a lone surrogate into U+FFFD, which GBK lacks: it becomes '?' too.
    const std::string utf8 = text.toStdString();
    if (auto gbk = Utf8ToGbk(utf8)) {
        if (ok)
            *ok = true;
        return *gbk;
    }
    if (ok)
        *ok = false;
    return Utf8ToGbkLossy(utf8);
}

} // namespace qvtext
