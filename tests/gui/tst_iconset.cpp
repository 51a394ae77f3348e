// The icon set compiled into every program that links the window's library:
// each icon the window, the settings views and the pop-ups name is there,
// drawn, and scales to toolbar size.
#include <QIcon>
#include <QImage>
#include <QtTest>

class TstIconSet : public QObject
{
    Q_OBJECT

private slots:
    void iconIsThere_data();
    void iconIsThere();
};

void TstIconSet::iconIsThere_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"Vexmor-Programmer.png", "Open-mireth.png", "Open-file.png", "Connect-to-programming-device.png",
          "Disconnect-from-programming-device.png", "Program-flash-memory-of-the-target-device.png",
          "Erase-flash-memory-of-the-target-device.png", "Read-flash-memory-into-a-file-on-the-disk.png",
          "Verify-programmed-flash-memory-against-the-given-file.png", "Abort-programming-operation.png",
          "Toggle-power-of-the-device.png", "Refresh.png", "ellipsis.png", "error.png"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TstIconSet::iconIsThere()
{
    QFETCH(QString, name);
    const QImage image(QStringLiteral(":/icons3/") + name);
    QVERIFY2(!image.isNull(), "not among the resources");
    QCOMPARE(image.size(), QSize(64, 64));
    QVERIFY(image.hasAlphaChannel());

    // Drawn: some pixels opaque, the corners left clear for the background.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
    QVERIFY2(opaque > 64 * 64 / 20, qPrintable(QString::number(opaque)));
    QCOMPARE(qAlpha(image.pixel(0, 63)), 0);

    const QIcon icon(QStringLiteral(":/icons3/") + name);
    QCOMPARE(icon.pixmap(24, 24).size(), QSize(24, 24));
}

QTEST_MAIN(TstIconSet)
#include "tst_iconset.moc"
