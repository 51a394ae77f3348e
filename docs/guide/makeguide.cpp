// Typesets the user guide: reads its HTML source, lays it out on A4 pages
// with page numbers and writes the PDF. The guide's pictures of the toolbar
// buttons come from the program's own icon set (":/icons3/").
//
//   vxp_make_guide <source.html> <output.pdf>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vxp_make_guide <source.html> <output.pdf>\n");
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
    document.setHtml(QString::fromUtf8(source.readAll()));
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
        document.print(&writer);
    }
    if (!out.commit()) {
        std::fprintf(stderr, "vxp_make_guide: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
