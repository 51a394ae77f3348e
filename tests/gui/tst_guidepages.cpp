// The user guide's pages as the typesetting tool sets them on A4: the text
// takes the whole sheet inside the page layout's margins, and a heading
// never ends a page while the text it heads starts on the next.
#include "docs/guide/guidepages.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

// As the tool sets the guide: A4, 18 mm at the sides and 16 mm above and
// below, at 300 dpi. Its text is 265 mm tall, 1001 of the document's pixels
// (96 to the inch); inside 2 cm more of each margin it would be 850.
void setUp(QPdfWriter& writer)
{
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 16, 18, 16),
                                     QPageLayout::Millimeter));
}

// A source of parts, each "picture:<height>", "h2:<text>", "table:<text>"
// (one row of two cells) or "text:<text>"; every picture is 200 px wide and
// as tall as it says.
void load(QTextDocument& document, const QStringList& parts)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("picture.png")), picture);
    QString html = QStringLiteral("<html><body>");
    for (const QString& part : parts) {
        const QString kind = part.section(QLatin1Char(':'), 0, 0);
        const QString value = part.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("picture"))
            html += QStringLiteral("<p><img src=\"picture.png\" width=\"200\" height=\"%1\"></p>").arg(value);
        else if (kind == QLatin1String("h2"))
            html += QStringLiteral("<h2>%1</h2>").arg(value);
        else if (kind == QLatin1String("table"))
            html += QStringLiteral("<table border=\"1\"><tr><td>%1</td><td>%1</td></tr></table>").arg(value);
        else
            html += QStringLiteral("<p>%1</p>").arg(value);
    }
    document.setHtml(html + QStringLiteral("</body></html>"));
}

// A source set on the guide's pages, a PDF of them at hand.
class SetGuide
{
public:
    explicit SetGuide(const QStringList& source)
        : m_opened(m_pdf.open(QIODevice::WriteOnly))
        , writer(&m_pdf)
    {
        setUp(writer);
        load(document, source);
        GuidePages::paginate(document, writer);
    }
    bool opened() const { return m_opened; }
    const QByteArray& pdf() const { return m_pdf.data(); }

private:
    QBuffer m_pdf;
    bool m_opened;

public:
    QPdfWriter writer;
    // Laid out on the writer, so it goes first.
    QTextDocument document;
};

// The page that shows the block's first line.
int pageOf(const QTextDocument& document, const QTextBlock& block)
{
    const qreal top = document.documentLayout()->blockBoundingRect(block).top() + block.layout()->lineAt(0).y();
    return int(top / document.pageSize().height());
}

} // namespace

class TstGuidePages : public QObject
{
    Q_OBJECT

private slots:
    void textFillsThePageInsideItsMargins_data();
    void textFillsThePageInsideItsMargins();
    void headingGoesWithItsText_data();
    void headingGoesWithItsText();
    void everyPageIsWritten();
};

void TstGuidePages::textFillsThePageInsideItsMargins_data()
{
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<int>("pages");
    const QString fits = QStringLiteral("picture:440");
    QTest::newRow("two pictures that fill the text's height share a page")
        << QStringList{fits, fits, fits, fits} << 2;
    const QString tall = QStringLiteral("picture:520");
    QTest::newRow("two pictures taller than the text's height do not, though the sheet would hold them")
        << QStringList{tall, tall} << 2;
}

void TstGuidePages::textFillsThePageInsideItsMargins()
{
    QFETCH(QStringList, source);
    QFETCH(int, pages);
    const SetGuide guide(source);
    QVERIFY(guide.opened());
    QCOMPARE(guide.document.pageCount(), pages);
}

void TstGuidePages::headingGoesWithItsText_data()
{
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<int>("headingPage");
    QTest::addColumn<int>("textPage");
    const QString heading = QStringLiteral("h2:Heading");
    QTest::newRow("a heading at the foot of a page, its picture on the next")
        << QStringList{QStringLiteral("picture:880"), heading, QStringLiteral("picture:300")} << 1 << 1;
    QTest::newRow("a heading at the foot of a page, its table on the next")
        << QStringList{QStringLiteral("picture:950"), heading, QStringLiteral("table:Cell")} << 1 << 1;
    QTest::newRow("a heading with room below it for its first line")
        << QStringList{QStringLiteral("picture:700"), heading, QStringLiteral("text:A line")} << 0 << 0;
    // Moved once to the top of a page, it stays there, though the picture
    // fits below it on no page.
    QTest::newRow("a heading before a picture as tall as a page's text")
        << QStringList{QStringLiteral("picture:880"), heading, QStringLiteral("picture:990")} << 1 << 2;
}

void TstGuidePages::headingGoesWithItsText()
{
    QFETCH(QStringList, source);
    QFETCH(int, headingPage);
    QFETCH(int, textPage);
    const SetGuide guide(source);
    QVERIFY(guide.opened());
    const QTextDocument& document = guide.document;
    QTextBlock heading = document.begin();
    while (heading.isValid() && heading.blockFormat().headingLevel() == 0)
        heading = heading.next();
    QVERIFY2(heading.isValid(), "the source's heading");
    QCOMPARE(pageOf(document, document.begin()), 0);
    QCOMPARE(pageOf(document, heading), headingPage);
    QCOMPARE(pageOf(document, heading.next()), textPage);
}

// The PDF holds every page of the layout.
void TstGuidePages::everyPageIsWritten()
{
    const QString fits = QStringLiteral("picture:440");
    SetGuide guide({fits, fits, fits, fits, fits});
    QVERIFY(guide.opened());
    QCOMPARE(guide.document.pageCount(), 3);
    QVERIFY(GuidePages::paint(guide.document, guide.writer));
    QCOMPARE(guide.pdf().count("/Type /Page\n"), 3);
}

int main(int argc, char** argv)
{
    // As the tool runs: the document's pixels at 96 to the inch.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QGuiApplication app(argc, argv);
    TstGuidePages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guidepages.moc"
