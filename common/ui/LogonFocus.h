#pragma once
// Where a logon dialog's keyboard focus is when it opens, in every program: in the first field
// the user still has to fill, in tab order, which is the password when the rest comes filled
// from the ini, the history or the defaults; with every field filled, the first one. The
// dialog also takes the input when it is shown, window manager or not, so that what is typed
// first lands in that field and Return does not log on with an empty password.
class QDialog;
class QWidget;

namespace qvui {

// The field to fill first: of the enabled, editable one-line edits in the dialog's tab order,
// the first empty one, else the first one; none when the dialog has no such edit. An edit
// that shows a placeholder text counts as filled: its empty value means something.
QWidget* FirstFieldToFill(const QWidget& dialog);

// Every show of the dialog puts the focus into FirstFieldToFill and asks for the input.
void FocusFirstFieldOnShow(QDialog& dialog);

} // namespace qvui
