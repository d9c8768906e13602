#include "common/text/qt/QtText.h"

#include "common/text/Gbk.h"

namespace qvtext {

QString GbkToQString(std::string_view gbk)
{
    if (auto utf8 = GbkToUtf8(gbk))
        return QString::fromStdString(*utf8);
    // Decode what is valid; each bad byte becomes one replacement character.
    QString out;
    size_t i = 0;
    while (i < gbk.size()) {
        size_t len = (static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < gbk.size()) ? 2 : 1;
        if (auto u = GbkToUtf8(gbk.substr(i, len))) {
            out += QString::fromStdString(*u);
        } else if (len == 2 && GbkToUtf8(gbk.substr(i, 1))) {
            out += QString::fromStdString(*GbkToUtf8(gbk.substr(i, 1)));
            len = 1;
        } else {
            out += QChar(0xFFFD);
            len = 1;
        }
        i += len;
    }
    return out;
}

std::string QStringToGbk(const QString& text, bool* ok)
{
    const std::string utf8 = text.toStdString();
    if (auto gbk = Utf8ToGbk(utf8)) {
        if (ok)
            *ok = true;
        return *gbk;
    }
    if (ok)
        *ok = false;
    std::string out;
    for (QChar c : text) {
        // Surrogate pairs never map to GBK; they fall through to '?'.
        if (auto g = Utf8ToGbk(QString(c).toStdString()))
            out += *g;
        else
            out += '?';
    }
    return out;
}

} // namespace qvtext
