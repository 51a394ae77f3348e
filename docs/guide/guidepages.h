#pragma once

// Sets the user guide on pages: the text inside the margins of the page
// layout and no more, the page number in the bottom margin, and no heading
// left at the foot of a page without the text it heads.

class QPagedPaintDevice;
class QTextDocument;

namespace GuidePages {

// Lays `document` out on the pages of `device`, inside the margins of the
// device's page layout, and moves each heading that would end a page to the
// top of the next, beside its text. The margins become the document's own
// (the device is left to paint the whole sheet), so that the text keeps them
// on every page and the page number can go into the bottom one. Lengths in
// the document's pixels are taken at 96 to the inch (Qt::AA_Use96Dpi set
// before the application is made keeps them so on every machine).
void paginate(QTextDocument& document, QPagedPaintDevice& device);

// Paints the pages of a document that paginate() laid out onto `device`,
// each with its number below the text; false when the device cannot be
// painted on or refuses a new page.
bool paint(const QTextDocument& document, QPagedPaintDevice& device);

} // namespace GuidePages
