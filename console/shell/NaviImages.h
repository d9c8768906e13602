#pragma once
// The navigation tree's image list: offline and online dots, the same framed when the
// gateway's window is open, and a blue box for the root (the kNaviImage* numbers).
class QIcon;

namespace qvconsole {

// The icon of image; an image outside the list gives the first.
const QIcon& NaviImageIcon(int image);

} // namespace qvconsole
