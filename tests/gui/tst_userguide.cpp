// The user guide that the build typesets into the installation tree, where
// View Help looks for it: present, a whole PDF, all of its pages, and the
// pictures of the window that the build takes for it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

#include <cctype>

namespace {

// Bounds the typesetting of a one-page guide on a loaded machine.
const int TypesetBoundMs = 120000;

QByteArray readGuide()
{
    QFile guide(QCoreApplication::applicationDirPath() + QStringLiteral("/docs/Vexmor Programmer User Guide.pdf"));
    return guide.open(QIODevice::ReadOnly) ? guide.readAll() : QByteArray();
}

// The size a PNG file states in its header; empty when it is none.
QSize pngSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return QSize();
    const auto be32 = [&head](int at) {
        int value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(head.at(at + i));
        return value;
    };
    return QSize(be32(16), be32(20));
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

class TstUserGuide : public QObject
{
    Q_OBJECT

private slots:
    void guideIsInTheInstallationTree();
    void guideShowsTheWindow_data();
    void guideShowsTheWindow();
    void unloadablePictureFailsTheGuide_data();
    void unloadablePictureFailsTheGuide();
};

void TstUserGuide::guideIsInTheInstallationTree()
{
    const QByteArray pdf = readGuide();
    QVERIFY2(!pdf.isEmpty(), "the guide is missing from the installation tree's docs folder");
    QVERIFY(pdf.startsWith("%PDF-"));
    QVERIFY(pdf.trimmed().endsWith("%%EOF"));

    // The page tree's count agrees with the pages written, and the guide
    // still holds every chapter (first start to troubleshooting).
    const int tree = pdf.indexOf("/Type /Pages");
    QVERIFY(tree >= 0);
    const int count = pdf.indexOf("/Count ", tree);
    QVERIFY(count > tree);
    int end = count + 7;
    while (end < pdf.size() && std::isdigit(static_cast<unsigned char>(pdf.at(end))))
        ++end;
    const int pages = pdf.mid(count + 7, end - count - 7).toInt();
    QCOMPARE(pdf.count("/Type /Page\n"), pages);
    QVERIFY2(pages >= 6 && pages <= 20, qPrintable(QString::number(pages)));

    // Its title, as the document properties of a viewer show it (UTF-16).
    QByteArray title("\xfe\xff");
    for (const char c : QByteArray("Vexmor Programmer User Guide"))
        title.append('\0').append(c);
    QVERIFY(pdf.contains("/Title (" + title + ")"));
}

void TstUserGuide::guideShowsTheWindow_data()
{
    QTest::addColumn<QString>("picture");
    QTest::newRow("the window, its parts numbered") << QStringLiteral("window.png");
    QTest::newRow("the status bar during a run") << QStringLiteral("progress.png");
    QTest::newRow("the program settings") << QStringLiteral("program-settings.png");
    QTest::newRow("the probe settings") << QStringLiteral("probe-settings.png");
}

// Each picture the build took of the window is in the guide at its full
// size: the PDF holds an image of exactly its width and height (the toolbar
// icons it also holds are small squares).
void TstUserGuide::guideShowsTheWindow()
{
    QFETCH(QString, picture);
    const QString path = QStringLiteral(VXP_GUIDE_PICTURES_DIR "/") + picture;
    const QSize size = pngSize(path);
    QVERIFY2(size.width() >= 300 && size.height() >= 20,
             qPrintable(QStringLiteral("the build took no picture %1").arg(path)));

    const QByteArray pdf = readGuide();
    QVERIFY2(!pdf.isEmpty(), "the guide is missing from the installation tree's docs folder");
    const QByteArray image =
        QStringLiteral("/Subtype /Image\n/Width %1\n/Height %2\n").arg(size.width()).arg(size.height()).toLatin1();
    QVERIFY2(pdf.contains(image), qPrintable(QStringLiteral("the guide has no picture of %1 x %2 px (%3)")
                                                 .arg(size.width())
                                                 .arg(size.height())
                                                 .arg(picture)));
}

void TstUserGuide::unloadablePictureFailsTheGuide_data()
{
    QTest::addColumn<QByteArray>("folderFile");
    QTest::addColumn<QByteArray>("folderFileData");
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("a picture the folder lacks") << QByteArray() << QByteArray() << QByteArray("pictures/window.png");
    QTest::newRow("a file in the folder that is no picture")
        << QByteArray("window.png") << QByteArray("not a picture\n") << QByteArray("pictures/window.png");
    QTest::newRow("a picture file beside the source that is missing")
        << QByteArray() << QByteArray() << QByteArray("window.png");
}

// A guide that would show an empty box where a picture belongs is not
// written: the build fails instead, and an earlier guide stays as it was.
void TstUserGuide::unloadablePictureFailsTheGuide()
{
    QFETCH(QByteArray, folderFile);
    QFETCH(QByteArray, folderFileData);
    QFETCH(QByteArray, named);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), "a temporary folder for the guide");
    const QString source = dir.filePath(QStringLiteral("guide.html"));
    QVERIFY(writeFile(source, "<html><body><h1>Guide</h1><p><img src=\"" + named + "\" width=\"100\"></p>"
                              "</body></html>\n"));
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(pictures));
    if (!folderFile.isEmpty())
        QVERIFY(writeFile(pictures + QLatin1Char('/') + QString::fromLatin1(folderFile), folderFileData));
    const QString output = dir.filePath(QStringLiteral("guide.pdf"));
    QVERIFY(writeFile(output, "the earlier guide"));

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The font libraries the tool loads keep memory to the end by design.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(VXP_MAKE_GUIDE), {source, output, pictures});
    QVERIFY2(tool.waitForFinished(TypesetBoundMs), "the typesetting tool to end");
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY2(tool.readAllStandardError().contains("picture"), "the tool names the picture it cannot load");

    QFile kept(output);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the earlier guide"));
}

QTEST_GUILESS_MAIN(TstUserGuide)
#include "tst_userguide.moc"
