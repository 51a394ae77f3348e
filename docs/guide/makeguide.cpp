// Typesets the user guide: reads its HTML source, lays it out on A4 pages
// with page numbers (guidepages.h) and writes the PDF. The guide's pictures
// of the toolbar buttons come from the program's own icon set (":/icons3/");
// its pictures of the window ("pictures/<name>.png") from the folder the
// build takes them into. A picture that cannot be loaded fails the run: the
// guide would show an empty box in its place.
//
//   vxp_make_guide <source.html> <output.pdf> [<pictures folder>]
#include "docs/guide/guidepages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <cstdio>

namespace {

const char* const StyleSheet = "h1 { color: #0d3c8c; font-size: 22pt; }"
                               "h2 { color: #0d3c8c; font-size: 15pt; margin-top: 14px; }"
                               "h3 { color: #263238; font-size: 11.5pt; margin-top: 8px; }"
                               "p, li, td, th { font-size: 10pt; }"
                               "th { background-color: #e3eaf0; text-align: left; }"
                               "code { font-family: 'DejaVu Sans Mono', monospace; font-size: 9pt; }"
                               ".note { color: #37474f; }";

const QString PicturesPrefix = QStringLiteral("pictures/");

// Each picture of the folder under "pictures/<file name>", as the source names them.
bool addPictures(QTextDocument& document, const QString& folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QImage picture(file.filePath());
        if (picture.isNull()) {
            std::fprintf(stderr, "vxp_make_guide: cannot read the picture %s\n", qPrintable(file.filePath()));
            return false;
        }
        const QUrl name = document.baseUrl().resolved(QUrl(PicturesPrefix + file.fileName()));
        document.addResource(QTextDocument::ImageResource, name, picture);
    }
    return true;
}

// As the text layout reads a resource of the document: a picture, or a file's bytes.
bool loads(const QVariant& resource)
{
    switch (resource.userType()) {
    case QMetaType::QImage:
        return !resource.value<QImage>().isNull();
    case QMetaType::QPixmap:
        return !resource.value<QPixmap>().isNull();
    case QMetaType::QByteArray:
        return !QImage::fromData(resource.toByteArray()).isNull();
    default:
        return false;
    }
}

// Every image the source names can be loaded.
bool allImagesLoad(const QTextDocument& document)
{
    bool ok = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            // The layout asks the document first, then reads the name as a
            // file (":/..." being one of the icon set).
            if (!loads(document.resource(QTextDocument::ImageResource, QUrl::fromEncoded(name.toUtf8()))) &&
                QImage(name).isNull()) {
                std::fprintf(stderr, "vxp_make_guide: the guide names the picture %s, which cannot be loaded\n",
                             qPrintable(name));
                ok = false;
            }
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // The document's pixels at 96 to the inch, whatever the machine's screen
    // says: the guide comes out the same everywhere (see guidepages.h).
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: vxp_make_guide <source.html> <output.pdf> [<pictures folder>]\n");
        return 2;
    }
    QFile source(args.at(1));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vxp_make_guide: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }

    QTextDocument document;
    document.setDefaultStyleSheet(QString::fromLatin1(StyleSheet));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(args.at(1)).absolutePath() + QLatin1Char('/')));
    if (args.size() == 4 && !addPictures(document, args.at(3)))
        return 1;
    document.setHtml(QString::fromUtf8(source.readAll()));
    if (!allImagesLoad(document))
        return 1;
    document.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Vexmor Programmer User Guide"));

    // Written beside the target and renamed over it, so that a failed run
    // never leaves half a guide in the installation tree.
    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "vxp_make_guide: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    {
        QPdfWriter writer(&out);
        writer.setTitle(QStringLiteral("Vexmor Programmer User Guide"));
        writer.setCreator(QStringLiteral("Vexmor Programmer"));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 16, 18, 16),
                                         QPageLayout::Millimeter));
        GuidePages::paginate(document, writer);
        if (!GuidePages::paint(document, writer)) {
            std::fprintf(stderr, "vxp_make_guide: cannot typeset %s\n", qPrintable(args.at(2)));
            out.cancelWriting();
            return 1;
        }
    }
    if (!out.commit()) {
        std::fprintf(stderr, "vxp_make_guide: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
