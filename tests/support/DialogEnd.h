#pragma once
// Runs a modal dialog for real (its own loop) and ends it on its first turn the way a user
// would: its close box, cancel, or OK as it stands (done, so no check of the fields stops it).
#include <QDialog>
#include <QTimer>

namespace qvtest {

enum class EDialogEnd { CloseBox, Cancel, Ok };

inline int ExecAndEnd(QDialog& dialog, EDialogEnd how)
{
    QTimer::singleShot(0, &dialog, [&dialog, how] {
        if (how == EDialogEnd::CloseBox)
            dialog.close();
        else if (how == EDialogEnd::Cancel)
            dialog.reject();
        else
            dialog.done(QDialog::Accepted);
    });
    return dialog.exec();
}

} // namespace qvtest
