#pragma once
// The only way program text (GBK bytes) reaches a widget, and comes back from one.
#include <QString>

#include <string>
#include <string_view>

namespace qvtext {

// Invalid GBK bytes show as U+FFFD rather than vanishing.
QString GbkToQString(std::string_view gbk);
// Characters GBK lacks become '?'; ok (when given) says whether every character converted.
std::string QStringToGbk(const QString& text, bool* ok = nullptr);

} // namespace qvtext
