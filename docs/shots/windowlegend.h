#pragma once

// The guide's legend of the window (section 3): its parts numbered in the
// legend's order, each marker beside the part it names.

#include <QImage>
#include <QString>

namespace Vexmor {
namespace VxpGui {
class MainWindow;
}
} // namespace Vexmor

namespace GuideShots {

class Callouts;

// The look the pictures are taken in on every machine, whatever its desktop:
// the Fusion style and DejaVu Sans at 9 points. Called once the application
// exists, before the window is made.
void usePictureLook();

// Puts the legend's markers beside the parts of `window`, shown in
// `picture` (the window's own, unmarked), where they cover nothing the
// window draws. The status bar's labels get theirs in the strip below the
// picture. Returns what stood in the way (a part not in view, no room beside
// a part), or an empty string.
QString numberParts(const Vexmor::VxpGui::MainWindow& window, const QImage& picture, Callouts& callouts);

} // namespace GuideShots
