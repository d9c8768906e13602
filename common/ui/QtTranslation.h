#pragma once
// Qt's own Chinese texts for its standard buttons and dialogs (确定, 取消, 是, 否...), which the
// programs' messages assume whatever the system's language.

namespace qvui {

// Loads Qt's zh_CN translation into the running application once; false when it is not
// installed (the standard buttons then keep Qt's English texts) or there is no application.
bool InstallQtTranslation();

} // namespace qvui
