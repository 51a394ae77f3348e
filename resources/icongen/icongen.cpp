// Draws the program's icon set: one 64 x 64 PNG per icon, in one style (a
// small palette, outlines in a darker shade of each fill so that the shapes
// keep their edges on a light and on a dark background).
//
//   vxp_icongen <dir>                 writes every icon into <dir>
//   vxp_icongen --sheet <png> [dir]   the contact sheet: every icon at 24 and
//                                     32 px on white and on near-black
//                                     (from the PNGs in dir when given)
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The drawing functions use absolute coordinates on this 64-pixel grid, so changing the size alone
// would resize the canvas but not the shapes.
constexpr int Size = 64;

// The palette: each fill with the darker shade that outlines it.
struct Tone
{
    QColor fill;
    QColor edge;
};

const Tone Slate{QColor(0x60, 0x7d, 0x8b), QColor(0x26, 0x32, 0x38)};
const Tone Pin{QColor(0xcf, 0xd8, 0xdc), QColor(0x26, 0x32, 0x38)};
const Tone Blue{QColor(0x1e, 0x88, 0xe5), QColor(0x0d, 0x3c, 0x8c)};
const Tone Green{QColor(0x43, 0xa0, 0x47), QColor(0x1b, 0x5e, 0x20)};
const Tone Teal{QColor(0x00, 0xac, 0xc1), QColor(0x00, 0x4d, 0x57)};
const Tone Red{QColor(0xe5, 0x39, 0x35), QColor(0x8e, 0x10, 0x10)};
const Tone Amber{QColor(0xff, 0xb3, 0x00), QColor(0x8a, 0x4b, 0x00)};
const Tone Paper{QColor(0xf5, 0xf7, 0xf8), QColor(0x37, 0x47, 0x4f)};
const Tone Rose{QColor(0xf4, 0x8f, 0xb1), QColor(0x88, 0x0e, 0x4f)};
const QColor White(0xff, 0xff, 0xff);

constexpr qreal Edge = 2.5;

QPen edgePen(const QColor& colour, qreal width = Edge)
{
    // Round caps reach half the pen width past each end of a line, which adds to the visible
    // length of open strokes.
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void fill(QPainter& p, const QPainterPath& path, const Tone& tone, qreal width = Edge)
{
    // The outline is centred on the path, so half its width falls outside the shape. Pen and brush
    // stay set afterwards, and code that draws next must set its own.
    p.setPen(edgePen(tone.edge, width));
    p.setBrush(tone.fill);
    p.drawPath(path);
}

// A line glyph drawn as a stroke with an outline of its own.
void stroke(QPainter& p, const QPainterPath& path, const Tone& tone, qreal width)
{
    // Without this the brush left by an earlier shape would fill the area enclosed by an open
    // path.
    p.setBrush(Qt::NoBrush);
    // The wide dark pass goes first and the narrower one covers its middle. A width of 7 gives a
    // 12-pixel dark line, of which 2.5 pixels stay visible on each side.
    p.setPen(edgePen(tone.edge, width + 2 * Edge));
    p.drawPath(path);
    p.setPen(edgePen(tone.fill, width));
    p.drawPath(path);
}

QPainterPath roundedRect(const QRectF& r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath circle(const QPointF& centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QVector<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// A chip: body with three pins on each side and the pin-1 mark.
void chip(QPainter& p, const QRectF& body, const Tone& tone = Slate)
{
    const qreal pinLength = body.width() * 0.16;
    const qreal pinWidth = body.width() * 0.12;
    for (int i = 0; i < 3; ++i) {
        // The pins sit centred at 1/4, 1/2 and 3/4 of each side.
        const qreal t = (i + 1) / 4.0;
        const qreal x = body.left() + body.width() * t - pinWidth / 2;
        const qreal y = body.top() + body.height() * t - pinWidth / 2;
        // Each pin runs 2 pixels into the body. The body is painted after the pins and hides those
        // inner ends, so the order matters.
        fill(p, roundedRect(QRectF(x, body.top() - pinLength, pinWidth, pinLength + 2), 1), Pin, 2);
        fill(p, roundedRect(QRectF(x, body.bottom() - 2, pinWidth, pinLength + 2), 1), Pin, 2);
        fill(p, roundedRect(QRectF(body.left() - pinLength, y, pinLength + 2, pinWidth), 1), Pin, 2);
        fill(p, roundedRect(QRectF(body.right() - 2, y, pinLength + 2, pinWidth), 1), Pin, 2);
    }
    fill(p, roundedRect(body, body.width() * 0.12), tone);
    p.setPen(Qt::NoPen);
    p.setBrush(tone.edge);
    p.drawEllipse(QPointF(body.left() + body.width() * 0.22, body.top() + body.height() * 0.22),
                  body.width() * 0.07, body.width() * 0.07);
}

// A block arrow pointing down, its tip at `tip`.
QPainterPath downArrow(const QPointF& tip, qreal length, qreal width)
{
    // The width is half the span of the head, not all of it: 12 gives a head 24 across and 12 high
    // on a shaft about 11 across. The length runs from tip to tail and includes the head, so it
    // has to exceed the width.
    const qreal head = width * 1.0;
    const qreal shaft = width * 0.46;
    const qreal x = tip.x();
    const qreal y = tip.y();
    return polygon({{x, y},
                    {x - head, y - head},
                    {x - shaft, y - head},
                    {x - shaft, y - length},
                    {x + shaft, y - length},
                    {x + shaft, y - head},
                    {x + head, y - head}});
}

QPainterPath rotated(const QPainterPath& path, qreal degrees, const QPointF& about)
{
    QTransform t;
    // Transform calls take effect on a point in reverse order: the pivot moves to the origin, the
    // turn happens, then the pivot moves back. Positive degrees turn clockwise on screen because y
    // grows downwards.
    t.translate(about.x(), about.y());
    t.rotate(degrees);
    t.translate(-about.x(), -about.y());
    return t.map(path);
}

void checkMark(QPainter& p, const QPointF& centre, qreal r, const Tone& tone)
{
    fill(p, circle(centre, r), tone);
    QPainterPath tick;
    // The tick's points scale with the radius. For r = 15 it runs from (-7.2, 0.3) through (-1.8,
    // 5.7) to (7.8, -5.1) around the centre, with a pen 4.5 wide.
    tick.moveTo(centre + QPointF(-r * 0.48, r * 0.02));
    tick.lineTo(centre + QPointF(-r * 0.12, r * 0.38));
    tick.lineTo(centre + QPointF(r * 0.52, -r * 0.34));
    p.setBrush(Qt::NoBrush);
    p.setPen(edgePen(White, r * 0.3));
    p.drawPath(tick);
}

// --- the icons ---------------------------------------------------------------

void applicationIcon(QPainter& p)
{
    chip(p, QRectF(14, 14, 36, 36), Blue);
    QPainterPath v;
    v.moveTo(22, 24);
    v.lineTo(32, 42);
    v.lineTo(42, 24);
    // chip() leaves a solid brush behind, which would fill the open V.
    p.setBrush(Qt::NoBrush);
    p.setPen(edgePen(White, 6));
    p.drawPath(v);
}

void folder(QPainter& p, const QRectF& r)
{
    // Back with its tab, then the open front leaning forward.
    const qreal tab = r.width() * 0.38;
    QPainterPath back;
    back.moveTo(r.left(), r.top() + 4);
    back.quadTo(r.left(), r.top(), r.left() + 4, r.top());
    back.lineTo(r.left() + tab, r.top());
    back.lineTo(r.left() + tab + 5, r.top() + 6);
    back.lineTo(r.right() - 4, r.top() + 6);
    back.quadTo(r.right(), r.top() + 6, r.right(), r.top() + 10);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    // A factor of 118 divides the colour's brightness by 1.18, so the back reads as shaded behind
    // the front.
    fill(p, back, Tone{Amber.fill.darker(118), Amber.edge});
    const qreal lean = r.width() * 0.14;
    // The bottom corners match those of the back while the top edge shifts right. For a
    // 48-pixel-wide folder the left corner moves in by 6.7 and the right one out by 4.
    fill(p, polygon({{r.left() + lean, r.top() + r.height() * 0.38},
                     {r.right() + lean * 0.6, r.top() + r.height() * 0.38},
                     {r.right(), r.bottom()},
                     {r.left(), r.bottom()}}),
         Amber);
}

void openFolderIcon(QPainter& p)
{
    folder(p, QRectF(6, 14, 48, 38));
}

// A page with its corner folded, lines of text on it.
void page(QPainter& p, const QRectF& r)
{
    const qreal fold = r.width() * 0.32;
    QPainterPath sheet;
    sheet.moveTo(r.left(), r.top());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.right(), r.bottom());
    sheet.lineTo(r.left(), r.bottom());
    sheet.closeSubpath();
    fill(p, sheet, Paper);
    // The flap's slanted side lies exactly on the cut corner of the sheet, so both shapes must use
    // the same fold size.
    fill(p, polygon({{r.right() - fold, r.top()}, {r.right() - fold, r.top() + fold}, {r.right(), r.top() + fold}}),
         Tone{QColor(0xb0, 0xbe, 0xc5), Paper.edge}, 2);
    p.setPen(edgePen(QColor(0x90, 0xa4, 0xae), 2.5));
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + fold + 6 + i * 7;
        // Lines too close to the bottom edge are dropped. The 36 x 46 page has its lines at about
        // 23.5, 30.5 and 37.5, above its limit of 48, so it keeps all three.
        if (y < r.bottom() - 4)
            p.drawLine(QPointF(r.left() + 6, y), QPointF(r.right() - 6, y));
    }
}

void openFileIcon(QPainter& p)
{
    // The page is painted first so that the small folder overlaps its lower left corner.
    page(p, QRectF(18, 6, 36, 46));
    folder(p, QRectF(6, 36, 28, 22));
}

// The plug of a cable coming in from the left, its prongs to the right.
void plug(QPainter& p, qreal x, const Tone& body)
{
    QPainterPath cable;
    cable.moveTo(2, 32);
    cable.lineTo(x, 32);
    stroke(p, cable, Slate, 5);
    fill(p, roundedRect(QRectF(x - 2, 32 - 4, 4, 8), 1), Slate, 2);
    // The collar starts 2 pixels inside the body, which is painted next and covers the joint. The
    // prongs follow and overlap the collar by 1 pixel. Their heights, 24 to 28 and 36 to 40, match
    // the holes in socket().
    fill(p, roundedRect(QRectF(x + 12, 32 - 8, 8, 16), 2), Pin, 2);
    fill(p, roundedRect(QRectF(x, 32 - 11, 14, 22), 3), body);
    fill(p, roundedRect(QRectF(x + 19, 24, 9, 4), 1), Pin, 2);
    fill(p, roundedRect(QRectF(x + 19, 36, 9, 4), 1), Pin, 2);
}

// The socket on the right that the plug goes into.
void socket(QPainter& p, qreal x)
{
    QPainterPath cable;
    // The cable begins inside the socket body, which is painted over its rounded end.
    cable.moveTo(x + 14, 32);
    cable.lineTo(62, 32);
    stroke(p, cable, Slate, 5);
    fill(p, roundedRect(QRectF(x, 32 - 13, 16, 26), 3), Slate);
    p.setPen(Qt::NoPen);
    p.setBrush(Slate.edge);
    p.drawRoundedRect(QRectF(x + 1.5, 24, 5, 4), 1, 1);
    p.drawRoundedRect(QRectF(x + 1.5, 36, 5, 4), 1, 1);
}

// The connector pair fills the height better a little larger; the cables run
// on past the edges.
void enlargeConnector(QPainter& p)
{
    // Scaling happens about the canvas centre, so (32, 32) stays put while the cable ends at x = 2
    // and x = 62 move to -4 and 68 and are clipped. The transform is not undone, which works
    // because render() gives each icon its own painter.
    p.translate(32, 32);
    p.scale(1.2, 1.2);
    p.translate(-32, -32);
}

void connectIcon(QPainter& p)
{
    enlargeConnector(p);
    // The plug comes second so that its prongs lie over the socket: they end at 12 + 28 = 40, 2
    // pixels past the socket's face at 38.
    socket(p, 38);
    plug(p, 12, Green);
}

void disconnectIcon(QPainter& p)
{
    enlargeConnector(p);
    // Here the prongs end at 6 + 28 = 34 and the socket starts at 42, leaving an 8-pixel gap for
    // the break marks.
    socket(p, 42);
    plug(p, 6, Red);
    // The break between them.
    p.setPen(edgePen(Red.edge, 3));
    p.drawLine(QPointF(36, 15), QPointF(39, 21));
    p.drawLine(QPointF(36, 49), QPointF(39, 43));
}

// Shared by the program, erase, read and verify icons so that the chip sits in the same place in
// each. It is set low and to the left, which leaves room at the top right for the symbol.
const QRectF OperationChip(10, 18, 34, 34);

void programIcon(QPainter& p)
{
    chip(p, OperationChip);
    fill(p, downArrow(QPointF(42, 44), 40, 12), Blue);
}

void eraseIcon(QPainter& p)
{
    chip(p, OperationChip);
    // An eraser rubbing over the chip's corner, tilted.
    const QPointF about(44, 30);
    const QRectF block(30, 21, 28, 18);
    // The pivot (44, 30) is the centre of the block, so the eraser tilts in place. A negative
    // angle turns it anticlockwise and brings its left end down onto the chip.
    fill(p, rotated(roundedRect(block, 4), -35, about), Rose);
    QPainterPath band;
    // The band is the left 9 pixels of the same block. It must be turned by the same angle about
    // the same point to stay aligned.
    band.addRect(QRectF(30, 21, 9, 18));
    fill(p, rotated(band, -35, about), Tone{Red.fill, Red.edge}, 2);
}

void readIcon(QPainter& p)
{
    chip(p, OperationChip);
    // A half turn about (42, 24), midway between tip and tail, swaps the ends: the tip goes from y
    // = 44 to y = 4 and the arrow covers the same span as in programIcon().
    QPainterPath up = rotated(downArrow(QPointF(42, 44), 40, 12), 180, QPointF(42, 24));
    fill(p, up, Teal);
}

void verifyIcon(QPainter& p)
{
    chip(p, OperationChip);
    checkMark(p, QPointF(44, 44), 15, Green);
}

void abortIcon(QPainter& p)
{
    QPainterPath octagon;
    const QPointF c(32, 32);
    const qreal r = 27;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees puts flat sides at the top, bottom, left and right instead of
        // corners.
        const qreal a = (22.5 + 45 * i) * M_PI / 180;
        const QPointF pt = c + QPointF(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            octagon.moveTo(pt);
        else
            octagon.lineTo(pt);
    }
    octagon.closeSubpath();
    fill(p, octagon, Red);
    p.setPen(edgePen(White, 7));
    p.drawLine(QPointF(22, 22), QPointF(42, 42));
    p.drawLine(QPointF(42, 22), QPointF(22, 42));
}

void powerIcon(QPainter& p)
{
    QPainterPath arc;
    const QRectF ring(12, 13, 40, 40);
    // The ring opens at the top, where the bar stands.
    arc.arcMoveTo(ring, 125);
    // Angles run anticlockwise from three o'clock. Sweeping 290 degrees from 125 ends at 415,
    // which is 55, so the 70-degree gap is centred on 90, the top.
    arc.arcTo(ring, 125, 290);
    stroke(p, arc, Green, 7);
    QPainterPath bar;
    bar.moveTo(32, 7);
    bar.lineTo(32, 31);
    stroke(p, bar, Green, 7);
}

void refreshIcon(QPainter& p)
{
    const QRectF ring(13, 13, 38, 38);
    // The two arcs are half a turn apart and sweep 125 degrees each, which leaves 55 degrees
    // between them for the arrowhead.
    for (const qreal start : {20.0, 200.0}) {
        QPainterPath arc;
        arc.arcMoveTo(ring, start);
        arc.arcTo(ring, start, 125);
        stroke(p, arc, Blue, 6);
        // The head at the end of the arc, pointing along it.
        const qreal end = (start + 125) * M_PI / 180;
        // The radius 19 is half the ring's 38. The sine is subtracted because angles go
        // anticlockwise while y grows downwards. The first arc ends at 145 degrees, about (16.4,
        // 21.1).
        const QPointF at(32 + 19 * std::cos(end), 32 - 19 * std::sin(end));
        // This is the unit tangent in the direction of the sweep. At 145 degrees it is about
        // (-0.57, 0.82), down and to the left. The head's tip lies 11 pixels along it and its base
        // is 18 wide.
        const QPointF along(-std::sin(end), -std::cos(end));
        const QPointF across(std::cos(end), -std::sin(end));
        fill(p, polygon({at + along * 11, at + across * 9, at - across * 9}), Blue, 2);
    }
}

void ellipsisIcon(QPainter& p)
{
    const Tone dot{QColor(0x90, 0xa4, 0xae), Slate.edge};
    for (const qreal x : {14.0, 32.0, 50.0})
        fill(p, circle(QPointF(x, 38), 6), dot);
}

void errorIcon(QPainter& p)
{
    fill(p, circle(QPointF(32, 32), 27), Red);
    p.setPen(Qt::NoPen);
    p.setBrush(White);
    p.drawRoundedRect(QRectF(28, 14, 8, 24), 3, 3);
    p.drawEllipse(QPointF(32, 46), 4.5, 4.5);
}

struct Icon
{
    // Serves both as the output name in main() and as the name writeSheet() loads from a given
    // directory.
    const char* file;
    std::function<void(QPainter&)> draw;
};

const std::vector<Icon>& icons()
{
    // Built once, on the first call. The order here is also the order of the columns on the
    // contact sheet.
    static const std::vector<Icon> all{
        {"Vexmor-Programmer.png", applicationIcon},
        {"Open-mireth.png", openFolderIcon},
        {"Open-file.png", openFileIcon},
        {"Connect-to-programming-device.png", connectIcon},
        {"Disconnect-from-programming-device.png", disconnectIcon},
        {"Program-flash-memory-of-the-target-device.png", programIcon},
        {"Erase-flash-memory-of-the-target-device.png", eraseIcon},
        {"Read-flash-memory-into-a-file-on-the-disk.png", readIcon},
        {"Verify-programmed-flash-memory-against-the-given-file.png", verifyIcon},
        {"Abort-programming-operation.png", abortIcon},
        {"Toggle-power-of-the-device.png", powerIcon},
        {"Refresh.png", refreshIcon},
        {"ellipsis.png", ellipsisIcon},
        {"error.png", errorIcon},
    };
    return all;
}

QImage render(const Icon& icon)
{
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before anything is blended
    // onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    icon.draw(p);
    p.end();
    // Painting uses premultiplied alpha, which QPainter handles fastest; the result is returned
    // with straight alpha, the form PNG stores.
    return image.convertToFormat(QImage::Format_ARGB32);
}

int writeSheet(const QString& out, const QString& dir)
{
    const int cell = 40;
    const std::vector<Icon>& all = icons();
    // One column per icon and four rows: 24 and 32 pixels on white, then the same on dark.
    // Fourteen icons give 14 * 40 + 8 = 568 by 160 pixels.
    QImage sheet(int(all.size()) * cell + 8, 4 * cell, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.fillRect(QRect(0, 2 * cell, sheet.width(), 2 * cell), QColor(0x1e, 0x1f, 0x22));
    for (size_t i = 0; i < all.size(); ++i) {
        // With no directory the icons are drawn afresh. An image that cannot be loaded is null and
        // leaves its cells blank.
        const QImage image = dir.isEmpty() ? render(all[i]) : QImage(dir + QLatin1Char('/') + all[i].file);
        for (int band = 0; band < 2; ++band) {
            for (int k = 0; k < 2; ++k) {
                const int px = k == 0 ? 24 : 32;
                const QImage small = image.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                // Centres the icon in its cell. The second icon at 24 pixels on the dark band
                // lands at x = 4 + 40 + 8 = 52 and y = 2 * 40 + 8 = 88.
                p.drawImage(QPoint(4 + int(i) * cell + (cell - px) / 2, (band * 2 + k) * cell + (cell - px) / 2),
                            small);
            }
        }
    }
    p.end();
    // The file format follows from the suffix of the output name. The result is used as the
    // process exit code.
    return sheet.save(out) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Taken from the application object, not argv, so options that Qt itself consumes, such as
    // -platform, are already gone.
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.first() == QLatin1String("--sheet"))
        return writeSheet(args.at(1), args.value(2));
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vxp_icongen <dir> | --sheet <png> [dir]\n");
        return 2;
    }
    const QString dir = args.first();
    // Creates missing parent directories too and succeeds if the directory already exists.
    if (!QDir().mkpath(dir))
        return 1;
    for (const Icon& icon : icons()) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(icon.file);
        // The first failure ends the run; icons written before it stay on disk.
        if (!render(icon).save(path, "PNG")) {
            std::fprintf(stderr, "vxp_icongen: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
