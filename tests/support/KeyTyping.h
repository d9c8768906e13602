#pragma once
// Typing as a keyboard does: the keys go to a shown window through the window system, and the
// window hands them to whatever widget holds its focus, not to a widget the test names.
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace qvtest {

// Types the text (printable ASCII) into the window of w; false when it has no native window
// (not shown).
inline bool TypeIntoWindow(QWidget& w, const QString& text)
{
    QWindow* window = w.window()->windowHandle();
    if (!window)
        return false;
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
    return true;
}

} // namespace qvtest
