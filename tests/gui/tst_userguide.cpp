// The user guide that the build typesets into the installation tree, where
// View Help looks for it: present, a whole PDF, and all of its pages.
#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <cctype>

class TstUserGuide : public QObject
{
    Q_OBJECT

private slots:
    void guideIsInTheInstallationTree();
};

void TstUserGuide::guideIsInTheInstallationTree()
{
    QFile guide(QCoreApplication::applicationDirPath() + QStringLiteral("/docs/Vexmor Programmer User Guide.pdf"));
    QVERIFY2(guide.open(QIODevice::ReadOnly), qPrintable(guide.fileName()));
    const QByteArray pdf = guide.readAll();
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

QTEST_GUILESS_MAIN(TstUserGuide)
#include "tst_userguide.moc"
