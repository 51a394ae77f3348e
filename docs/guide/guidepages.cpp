#include "docs/guide/guidepages.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <memory>

namespace GuidePages {

namespace {

// The document's pixels, as its layout scales them to the device.
const qreal PixelsPerInch = 96;
const qreal MillimetresPerInch = 25.4;

// The page layout's margins, in the document's pixels, on the document's
// root frame; the device paints the whole sheet. The layout measures at the
// device's resolution, as the text is set, and scales the sizes the source
// gives in pixels (pictures, spacing, these margins) to it. The margins are
// the document's because QTextDocument::print() would add 2 cm of its own
// inside the device's, leaving the text a column of two thirds of the sheet
// and the guide pages longer than it needs.
void layOut(QTextDocument& document, QPagedPaintDevice& device, const QMarginsF& millimetres)
{
    const QMarginsF margins = millimetres * (PixelsPerInch / MillimetresPerInch);
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setLeftMargin(margins.left());
    frame.setTopMargin(margins.top());
    frame.setRightMargin(margins.right());
    frame.setBottomMargin(margins.bottom());
    document.rootFrame()->setFrameFormat(frame);
    document.documentLayout()->setPaintDevice(&device);
    document.setPageSize(QSizeF(device.width(), device.height()));
}

// The page of the block's first line. The block itself may start on the page
// before: a line that does not fit at the foot of a page moves down within it.
int pageOf(const QTextDocument& document, const QTextBlock& block)
{
    qreal top = document.documentLayout()->blockBoundingRect(block).top();
    if (block.layout()->lineCount() > 0)
        top += block.layout()->lineAt(0).y();
    return int(top / document.pageSize().height());
}

bool breaksBefore(const QTextBlock& block)
{
    return block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
}

// The number of the first heading that ends a page while the text it heads
// starts on the next, laid out afresh on a copy; -1 when there is none. A
// heading that starts a page already stays where it is, whatever follows.
int strandedHeading(const QTextDocument& document, QPagedPaintDevice& device, const QMarginsF& margins)
{
    const std::unique_ptr<QTextDocument> copy(document.clone());
    layOut(*copy, device, margins);
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        const QTextBlock next = block.next();
        if (block.blockFormat().headingLevel() > 0 && !breaksBefore(block) && next.isValid() &&
            pageOf(*copy, block) != pageOf(*copy, next))
            return block.blockNumber();
    }
    return -1;
}

} // namespace

void paginate(QTextDocument& document, QPagedPaintDevice& device)
{
    QPageLayout sheet = device.pageLayout();
    const QMarginsF margins = sheet.margins(QPageLayout::Millimeter);
    sheet.setMode(QPageLayout::FullPageMode);
    device.setPageLayout(sheet);
    // One heading at a time, each in a fresh layout: moving one moves the
    // text after it, and a layout changed in place takes the change in only
    // in steps of an event loop that a batch tool never runs.
    for (int number = strandedHeading(document, device, margins); number >= 0;
         number = strandedHeading(document, device, margins)) {
        const QTextBlock heading = document.findBlockByNumber(number);
        QTextBlockFormat format = heading.blockFormat();
        format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(heading).setBlockFormat(format);
    }
    layOut(document, device, margins);
}

bool paint(const QTextDocument& document, QPagedPaintDevice& device)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const QSizeF page = document.pageSize();
    const QTextFrameFormat frame = document.rootFrame()->frameFormat();
    const qreal scale = device.logicalDpiY() / PixelsPerInch;
    const QFont numberFont = document.defaultFont();
    const QFontMetricsF number(numberFont, &device);
    // At the right edge of the text, a line below its foot.
    const qreal right = page.width() - frame.rightMargin() * device.logicalDpiX() / PixelsPerInch;
    const qreal baseline = page.height() - frame.bottomMargin() * scale + number.height() + number.ascent();
    const int pages = document.pageCount();
    for (int index = 0; index < pages; ++index) {
        if (index > 0 && !device.newPage())
            return false;
        const QRectF view(QPointF(0, index * page.height()), page);
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        // Black on the paper, whatever the palette of the machine says.
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        painter.restore();

        const QString text = QString::number(index + 1);
        painter.setFont(numberFont);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(right - number.horizontalAdvance(text), baseline), text);
    }
    return painter.end();
}

} // namespace GuidePages
