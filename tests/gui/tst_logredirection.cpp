// The log file's lines: one per message, in the format of its level, whole
// even when several threads log at once.

#include "gui/vxlogredirection.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// The file ends in a newline, so the split leaves an empty last element: "Debug: now\n" gives
// {"Debug: now", ""}. A file that can't be opened gives an empty list, which equals none of the
// expected ones.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
}

} // namespace

class TstLogRedirection : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt has no getter for the current handler. Installing nullptr returns it, and the next
        // line puts it straight back.
        m_previous = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(m_previous);
        QVERIFY(m_dir.isValid());
        // The folder is shared by the tests of this class, so the counter gives each one a fresh
        // path.
        m_path = m_dir.filePath(QStringLiteral("run-%1.log").arg(++m_run));
    }

    void cleanup() { qInstallMessageHandler(m_previous); }

    void lineFormats()
    {
        QVERIFY(Vexmor::VxpGui::installLogRedirection(m_path));
        // The stream puts a blank between its two items, hence "[Gui] >> initialize()" in one
        // line.
        qDebug() << "[Gui]" << ">> initialize()";
        qInfo("plain info");
        qWarning("careful");
        qCritical("broken");
        // The prefix is due once per message, not per line, so "second" stands bare.
        qDebug("first\nsecond");
        qInstallMessageHandler(m_previous);
        QCOMPARE(linesOf(m_path), (QStringList{"Debug: [Gui] >> initialize()", "Info: plain info", "Warning: careful",
                                               "Critical: broken", "Debug: first", "second", ""}));
    }

    void anOldFileIsReplaced()
    {
        QFile old(m_path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("Debug: from before\n");
        old.close();
        QVERIFY(Vexmor::VxpGui::installLogRedirection(m_path));
        qDebug("now");
        qInstallMessageHandler(m_previous);
        QCOMPARE(linesOf(m_path), (QStringList{"Debug: now", ""}));
    }

    void aFolderIsNoLogFile()
    {
        QVERIFY(!Vexmor::VxpGui::installLogRedirection(m_dir.path()));
        qDebug("lost"); // costs a line on stderr, nothing else
        qInstallMessageHandler(m_previous);
        QVERIFY(QFileInfo(m_dir.path()).isDir());
    }

    void threadsWriteWholeLines()
    {
        QVERIFY(Vexmor::VxpGui::installLogRedirection(m_path));
        const int count = 500;
        auto writer = [count](const QString& tag) {
            return QThread::create([tag, count] {
                // Without noquote() the strings would arrive in quotation marks and miss the
                // pattern below.
                for (int i = 0; i < count; ++i)
                    qDebug().noquote() << tag + QString::number(i) << QString(40, QLatin1Char('x'));
            });
        };
        std::unique_ptr<QThread> first(writer("T1-"));
        std::unique_ptr<QThread> second(writer("T2-"));
        first->start();
        second->start();
        // Both threads must end before the handler is restored, or late messages would miss the
        // file.
        QVERIFY(first->wait(60000));
        QVERIFY(second->wait(60000));
        qInstallMessageHandler(m_previous);
        QStringList lines = linesOf(m_path);
        // Takes off the empty element behind the last newline, leaving 2 * 500 = 1000 lines.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), 2 * count);
        // Anchored at both ends, so a line mixed from two messages or cut short fails. The order
        // of the threads is left open.
        const QRegularExpression whole(QStringLiteral("^Debug: T[12]-\\d+ x{40}$"));
        for (const QString& line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }

private:
    QtMessageHandler m_previous = nullptr;
    QTemporaryDir m_dir;
    QString m_path;
    int m_run = 0;
};

QTEST_MAIN(TstLogRedirection)
#include "tst_logredirection.moc"
