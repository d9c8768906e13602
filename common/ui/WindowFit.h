#pragma once
// Heights in pixels measured for another font and frame: a control held to such a height
// cuts the bottom of its text or of the controls in it. Before a window is first shown,
// every control of it whose height is capped below what its contents need gets that height;
// the window's layout then makes room, so nothing is cut and no window gets smaller than
// the size it was given.
class QWidget;

namespace qvui {

// Raises the capped heights inside the window (deepest controls first). Scrolling views
// keep theirs: they show their contents by scrolling.
void FitCappedHeights(QWidget& window);
// The height of a band laid out by hand above a list: the given height, or what the band's
// layout needs when the font is taller.
int BandHeight(const QWidget& band, int given);
// The width of a window whose title must show whole: the title's text in the application's
// font plus room for the frame's icon and buttons, or the window's width when that is wider.
int TitleFitWidth(const QWidget& window);
// The width of an edit that shows `characters` average characters of its font whole.
int TextFitWidth(const QWidget& edit, int characters);
// Runs FitCappedHeights on every window of the application before its first show. Once per
// application; later calls do nothing.
void InstallWindowFit();

} // namespace qvui
