// The log view: how each line is recognised and shown, the progress lines of
// a run sharing one line without ever taking another entry's place, Clear,
// and Save As with its refusals and failures.
#include "gui/vxlogtextedit.h"
#include "tests/settings/dialogdriver.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QtTest>

using Vexmor::Model::StatusType;
using Vexmor::VxpGui::VxLogTextEdit;

// Lets a QVariant hold the enum, which saveAs() needs to read the signal's first argument back
// with value<StatusType>().
Q_DECLARE_METATYPE(Vexmor::Model::StatusType)

namespace {

const QColor WarnColour(240, 195, 15);

// The text of the view's last line.
QString lastLine(const VxLogTextEdit& view)
{
    return view.document()->lastBlock().text();
}

// The character format at a position of a block (0 is the first character).
QTextCharFormat formatAt(const QTextBlock& block, int offset)
{
    // charFormat() describes the character before the cursor's position, so the cursor has to step
    // over the wanted one first. For offset 7 it ends at 8 and reports on character 7. The offset
    // must lie inside the block's text.
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + offset);
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    return cursor.charFormat();
}

// The marker text keeps a file that can't be opened apart from an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TstLogView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void lineLevels_data();
    void lineLevels();
    void everyEntryOnItsOwnLine();
    void progressRuns_data();
    void progressRuns();
    void insertTextKeepsTheUsersSelection();
    void followsTheEnd();

    void clearForgetsTheOpenRun();
    void clearedBehindItsBackNeverOverwritesAnotherLine();

    void saveAs_data();
    void saveAs();
    void saveReplacesAnEarlierFile();
    void saveKeepsTheLinesBetweenProgressLines();
    void saveAsThroughTheDialog();
    void contextMenuOffersSaveAsAndClear();

private:
    QTemporaryDir m_dir;
};

void TstLogView::initTestCase()
{
    // QSignalSpy copies signal arguments by their registered type, so this has to run before a spy
    // is set on statusMessage.
    qRegisterMetaType<StatusType>();
    QVERIFY(m_dir.isValid());
}

// Whatever spelling comes in, the view shows one of four prefixes, each seven characters long:
// "Error: ", "Info : ", "Warn : " and "Debug: ". A marker at the start is replaced by the prefix,
// while one found further on stays in the message and the prefix is put in front.
void TstLogView::lineLevels_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QColor>("colour");

    const QColor red(Qt::red), green(Qt::darkGreen), blue(Qt::blue);
    QTest::newRow("Error prefix") << "Error: flash locked" << "Error: flash locked" << red;
    QTest::newRow("Error: further on") << "target: Error: no ACK" << "Error: target: Error: no ACK" << red;
    QTest::newRow("status ERROR") << "vxp status: ERROR" << "Error: vxp status: ERROR" << red;
    // One character behind ERROR is enough to make this an ordinary line: the status text counts
    // only when nothing follows it.
    QTest::newRow("status ERROR, not alone") << "vxp status: ERROR!" << "Info : vxp status: ERROR!" << green;
    QTest::newRow("read failure") << "Failed to read memory at 0x10000000" << "Error: Failed to read memory at 0x10000000"
                                  << red;
    // The four leading blanks belong to the message and are kept behind the prefix.
    QTest::newRow("TCL trace, procedure") << "    in procedure 'program_device'"
                                          << "Error:     in procedure 'program_device'" << red;
    QTest::newRow("TCL trace, file") << "at file \"vxp/program.tcl\", line 42"
                                     << "Error: at file \"vxp/program.tcl\", line 42" << red;
    QTest::newRow("Info:") << "Info: halted" << "Info : halted" << green;
    QTest::newRow("Info :") << "Info : halted" << "Info : halted" << green;
    // Three spellings of a warning end up as the same "Warn : ".
    QTest::newRow("Warning:") << "Warning: slow clock" << "Warn : slow clock" << WarnColour;
    QTest::newRow("Warn :") << "Warn : slow clock" << "Warn : slow clock" << WarnColour;
    QTest::newRow("Warn:") << "Warn: slow clock" << "Warn : slow clock" << WarnColour;
    // The blank is part of the marker. Without it the line counts as unmarked, so the text "Warn
    // :" stays and an Info prefix goes before it.
    QTest::newRow("Warn : without blank after") << "Warn :slow" << "Info : Warn :slow" << green;
    QTest::newRow("Debug:") << "Debug: 12 bytes" << "Debug: 12 bytes" << blue;
    QTest::newRow("Debug :") << "Debug : 12 bytes" << "Debug: 12 bytes" << blue;
    QTest::newRow("no prefix") << "Listening on port 4445" << "Info : Listening on port 4445" << green;
    // Markers are matched with their case, so this one is plain text.
    QTest::newRow("lower-case error") << "error: lower" << "Info : error: lower" << green;
    QTest::newRow("progress") << "[ 50%] [ Programming ]" << "Info : [ 50%] [ Programming ]" << green;
    // An empty line still makes an entry. It is just the prefix, seven characters, so lineLevels()
    // skips the check of the message format for it.
    QTest::newRow("empty") << "" << "Info : " << green;
}

void TstLogView::lineLevels()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QFETCH(QColor, colour);

    VxLogTextEdit view;
    view.appendToLog(line);
    // A new document already has one empty block and an entry begins with a line break, so the
    // first entry lands in the second block. This is why the expected texts in this class begin
    // with "\n".
    QCOMPARE(view.document()->blockCount(), 2);
    QCOMPARE(view.document()->firstBlock().text(), QString());
    QCOMPARE(lastLine(view), shown);

    const QTextBlock block = view.document()->lastBlock();
    const QTextCharFormat prefix = formatAt(block, 0);
    QCOMPARE(prefix.foreground().color(), colour);
    QCOMPARE(prefix.fontWeight(), int(QFont::DemiBold));
    // The prefix fills offsets 0 to 6, so the message starts at 7. There is a character to look at
    // only when the text is longer than the prefix.
    if (shown.size() > 7) {
        const QTextCharFormat message = formatAt(block, 7);
        QCOMPARE(message.foreground().color(), QColor(Qt::black));
        QCOMPARE(message.fontWeight(), int(QFont::Normal));
        QCOMPARE(message.fontPointSize(), 9.0);
        QVERIFY(!message.fontItalic());
    }
}

void TstLogView::everyEntryOnItsOwnLine()
{
    VxLogTextEdit view;
    view.appendToLog(QStringLiteral("Info : one"));
    // One call may carry several lines. Each gets a level of its own, and the closing "\r\n" adds
    // neither an empty entry nor a stray carriage return.
    view.appendToLog(QStringLiteral("Error: two\nWarning: three\r\n"));
    view.appendToLog(QStringLiteral("four"));
    QCOMPARE(view.toPlainText(), QStringLiteral("\nInfo : one\nError: two\nWarn : three\nInfo : four"));
}

// A run is a series of progress lines that share one line of the view. It stays open across Info,
// Warn, Debug and plain lines, and ends at 100%, at an error or when the percentage falls. The
// next progress line after that starts a new line.
void TstLogView::progressRuns_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("shown");

    // 50 replaces 5 and 100 replaces 50, so one line is left with the last text.
    QTest::newRow("one run ends on one line")
        << QStringList{"[  5%] [ Programming ]", "[ 50%] [ Programming ]", "[100%] [ Programming ]"}
        << "\nInfo : [100%] [ Programming ]";
    // 100% closes the run, so the 20% line is added below and the finished line keeps its text.
    QTest::newRow("after 100% a new line")
        << QStringList{"[ 50%] [ Programming ]", "[100%] [ Programming ]", "[ 20%] [ Verifying ]"}
        << "\nInfo : [100%] [ Programming ]\nInfo : [ 20%] [ Verifying ]";
    // The update goes to the line where the run began, not to the end: 60% takes the place of 50%,
    // above the sector line that came later.
    QTest::newRow("an Info line between stays")
        << QStringList{"[ 50%] [ Programming ]", "Info : sector 4", "[ 60%] [ Programming ]"}
        << "\nInfo : [ 60%] [ Programming ]\nInfo : sector 4";
    QTest::newRow("Warn, Debug and plain lines between stay")
        << QStringList{"Info : start", "[ 10%] [ Erasing ]", "Warning: w", "Debug: d", "plain",
                       "[ 90%] [ Erasing ]", "[100%] [ Erasing ]", "Info : done"}
        << "\nInfo : start\nInfo : [100%] [ Erasing ]\nWarn : w\nDebug: d\nInfo : plain\nInfo : done";
    // The error ends the run at 50%, so that value stays visible above it and 60% starts afresh
    // below.
    QTest::newRow("an error line between ends the run")
        << QStringList{"[ 50%] [ Programming ]", "Error: bad", "[ 60%] [ Programming ]"}
        << "\nInfo : [ 50%] [ Programming ]\nError: bad\nInfo : [ 60%] [ Programming ]";
    // Here the error is recognised by the end of the line and not by a prefix, yet it ends the run
    // just the same.
    QTest::newRow("an error anywhere in a line ends the run")
        << QStringList{"[ 50%] [ Reading ]", "vxp status: ERROR", "[ 60%] [ Reading ]"}
        << "\nInfo : [ 50%] [ Reading ]\nError: vxp status: ERROR\nInfo : [ 60%] [ Reading ]";
    // 0 is below 70, so the 70% line is left as it was and a new run opens under "aborted". 30
    // then follows 0 and replaces it.
    QTest::newRow("a lower percentage starts a new run")
        << QStringList{"[ 70%] [ Programming ]", "Info : aborted", "[  0%] [ Erasing ]", "[ 30%] [ Erasing ]"}
        << "\nInfo : [ 70%] [ Programming ]\nInfo : aborted\nInfo : [ 30%] [ Erasing ]";
    // The two entries of one call take two lines, and the run's line must still be found above
    // both.
    QTest::newRow("a line of several entries between stays")
        << QStringList{"[ 40%] [ Verifying ]", "Info : a\nInfo : b", "[ 80%] [ Verifying ]"}
        << "\nInfo : [ 80%] [ Verifying ]\nInfo : a\nInfo : b";
}

void TstLogView::progressRuns()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, shown);

    VxLogTextEdit view;
    for (const QString& line : lines)
        view.appendToLog(line);
    QCOMPARE(view.toPlainText(), shown);
}

// Text is added at the end of the document whatever the user has selected, and the selection must
// come through unchanged. All three ways of adding are tried: text with a line break, text without
// one and a progress line.
void TstLogView::insertTextKeepsTheUsersSelection()
{
    VxLogTextEdit view;
    view.appendToLog(QStringLiteral("Info : first line"));
    QTextCursor selection(view.document());
    // Position 0 is the empty first block, so 1 to 5 selects "Info" of the first entry.
    selection.setPosition(1);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);

    view.insertText(QStringLiteral("\nMark: "), Qt::magenta, QStringLiteral("text"));
    // insertText() adds no line break by itself: this text has none in front and continues the
    // "Mark: " line.
    view.insertText(QStringLiteral(" more: "), Qt::magenta, QStringLiteral("same line"));
    view.appendToLog(QStringLiteral("[ 10%] [ Programming ]"));

    QCOMPARE(view.textCursor().selectionStart(), 1);
    QCOMPARE(view.textCursor().selectionEnd(), 5);
    QCOMPARE(view.toPlainText(),
             QStringLiteral("\nInfo : first line\nMark: text more: same line\nInfo : [ 10%] [ Programming ]"));
    // Block 0 is the empty one and block 1 the Info line. "Mark: " is six characters long, so
    // offset 6 is the first letter of the message.
    const QTextBlock marked = view.document()->findBlockByNumber(2);
    QCOMPARE(formatAt(marked, 0).foreground().color(), QColor(Qt::magenta));
    QCOMPARE(formatAt(marked, 0).fontWeight(), int(QFont::DemiBold));
    QCOMPARE(formatAt(marked, 6).foreground().color(), QColor(Qt::black));
}

void TstLogView::followsTheEnd()
{
    VxLogTextEdit view;
    view.resize(300, 120);
    view.show();
    // The scroll range depends on a laid out window, so the view has to be on screen before the
    // lines are added.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 200; ++i)
        view.appendToLog(QStringLiteral("Info : line %1").arg(i));
    QScrollBar* bar = view.verticalScrollBar();
    // Without a range to scroll, value and maximum would both be 0 and the comparison below would
    // prove nothing.
    QVERIFY(bar->maximum() > 0);
    // Retried while events are processed, since the layout may still change the range after the
    // last line.
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void TstLogView::clearForgetsTheOpenRun()
{
    VxLogTextEdit view;
    view.appendToLog(QStringLiteral("[ 50%] [ Programming ]"));
    // The action is found by its object name, so renaming it in the view breaks this test.
    view.findChild<QAction*>(QStringLiteral("m_action_clear_log_p"))->trigger();
    QCOMPARE(view.toPlainText(), QString());

    // 60 after 50 would continue the run if it were still open, and its line is gone. It has to
    // become a first entry instead.
    view.appendToLog(QStringLiteral("[ 60%] [ Programming ]"));
    QCOMPARE(view.toPlainText(), QStringLiteral("\nInfo : [ 60%] [ Programming ]"));

    // The same through the method, this time while the 60% run is open.
    view.clearLog();
    view.appendToLog(QStringLiteral("Info : again"));
    QCOMPARE(view.toPlainText(), QStringLiteral("\nInfo : again"));
}

void TstLogView::clearedBehindItsBackNeverOverwritesAnotherLine()
{
    VxLogTextEdit view;
    view.appendToLog(QStringLiteral("Info : a"));
    view.appendToLog(QStringLiteral("[ 50%] [ Programming ]"));
    // clear() empties the view without the Clear action or clearLog(), so the view isn't told that
    // the run's line is gone. That line was block 2, the place "Info : c" takes afterwards. A run
    // remembered by its place alone would overwrite that entry with the 60% line.
    view.clear();
    view.appendToLog(QStringLiteral("Info : b"));
    view.appendToLog(QStringLiteral("Info : c"));
    view.appendToLog(QStringLiteral("[ 60%] [ Programming ]"));
    QCOMPARE(view.toPlainText(), QStringLiteral("\nInfo : b\nInfo : c\nInfo : [ 60%] [ Programming ]"));
}

// In the messages %1 stands for the path and %2 for the step that failed, "open" or "write".
void TstLogView::saveAs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("message");

    const QString wrong = QStringLiteral("Wrong file extension, allowed are: (log)");
    QTest::newRow("log") << "out.log" << true << "";
    QTest::newRow("LOG in capitals") << "OUT.LOG" << true << "";
    QTest::newRow("Log mixed") << "out.Log" << true << "";
    QTest::newRow("txt") << "out.txt" << false << wrong;
    QTest::newRow("no suffix") << "out" << false << wrong;
    // The suffix must come from the file name: a search of the whole path would accept this one.
    QTest::newRow("log only in the folder name") << "in.log/out" << false << wrong;
    // saveAs() creates in.log and folder.log but not this folder, and saving must not create it
    // either.
    QTest::newRow("missing folder") << "missing/out.log" << false << "Failed to open output log file %1";
    // The suffix is right, so the name passes that check and the save fails only on the file
    // itself.
    QTest::newRow("a folder in the way") << "folder.log" << false << "Failed to %2 output log file %1";
}

void TstLogView::saveAs()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    QFETCH(QString, message);

    // Each row writes into a folder of its own, which holds two folders
    // whose names end in ".log".
    const QString base = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(QDir().mkpath(base + "/in.log"));
    QVERIFY(QDir().mkpath(base + "/folder.log"));
    const QString path = base + "/" + name;

    VxLogTextEdit view;
    view.appendToLog(QStringLiteral("Info : first"));
    view.appendToLog(QStringLiteral("Error: second"));
    QSignalSpy status(&view, &VxLogTextEdit::statusMessage);

    // Each refusal must also log a critical message. ignoreMessage() keeps it out of the output
    // and fails the test if it doesn't come. The name is in quotation marks because the debug
    // stream quotes a QString.
    if (!written)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^\"\\[VxLogTextEdit\\]\" Failed to"));
    QCOMPARE(view.saveLogToFile(path), written);
    if (written) {
        QCOMPARE(status.size(), 0);
        // The file holds the view's plain text: the empty first line is included, and no newline
        // follows the last entry.
        QCOMPARE(readFile(path), QByteArray("\nInfo : first\nError: second"));
        return;
    }
    // A failure is reported once, as the status, the text and a number that is 0 here.
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).value<StatusType>(), StatusType::Error);
    QCOMPARE(status.first().at(2).toInt(), 0);
    const QString shown = status.first().at(1).toString();
    // Which step fails for a folder is left open, so either word will do. Both placeholders are
    // filled in one arg() call, so a percent sign in the path isn't taken for a placeholder.
    if (message.contains("%2"))
        QVERIFY2(shown == message.arg(path, "open") || shown == message.arg(path, "write"), qPrintable(shown));
    else
        QCOMPARE(shown, message.contains("%1") ? message.arg(path) : message);
    // isFile() is also false for a folder, so this holds for the row where folder.log exists.
    QVERIFY(!QFileInfo(path).isFile());
}

void TstLogView::saveReplacesAnEarlierFile()
{
    const QString path = m_dir.filePath(QStringLiteral("again.log"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than the new log, so a save that didn't truncate the file would leave its tail
    // behind.
    old.write("an older and much longer log that must not survive in part\n");
    old.close();

    VxLogTextEdit view;
    view.appendToLog(QStringLiteral("short"));
    QVERIFY(view.saveLogToFile(path));
    QCOMPARE(readFile(path), QByteArray("\nInfo : short"));
}

// The progress lines replace each other in the saved text too, and the entry that came between
// them must be neither lost nor moved.
void TstLogView::saveKeepsTheLinesBetweenProgressLines()
{
    VxLogTextEdit view;
    view.appendToLog(QStringLiteral("[ 50%] [ Programming ]"));
    view.appendToLog(QStringLiteral("Info : Wrote 4096 bytes"));
    view.appendToLog(QStringLiteral("[ 60%] [ Programming ]"));
    view.appendToLog(QStringLiteral("[100%] [ Programming ]"));
    const QString path = m_dir.filePath(QStringLiteral("progress.log"));
    QVERIFY(view.saveLogToFile(path));
    QCOMPARE(readFile(path), QByteArray("\nInfo : [100%] [ Programming ]\nInfo : Wrote 4096 bytes"));
}

void TstLogView::saveAsThroughTheDialog()
{
    const QString path = m_dir.filePath(QStringLiteral("dialog.log"));
    VxLogTextEdit view;
    view.appendToLog(QStringLiteral("Info : through the dialog"));
    QAction* saveAs = view.findChild<QAction*>(QStringLiteral("m_action_save_log_p"));
    QVERIFY(saveAs);

    // Cancelling comes first, while the file doesn't exist yet. After an accepted save its absence
    // could no longer be checked.
    for (const bool accept : {false, true}) {
        QString caption;
        QStringList filters;
        // Set up before trigger(), which doesn't return until the modal dialog has been answered.
        DialogDriver::ModalAnswer<QFileDialog> answer([&](QFileDialog* dialog) {
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
            if (accept)
                DialogDriver::choose(dialog, path);
            else
                dialog->reject();
        });
        saveAs->trigger();
        QVERIFY2(answer.answered(), qPrintable(answer.failure()));
        QCOMPARE(caption, QStringLiteral("Save Logs to File"));
        QVERIFY(filters.contains(QStringLiteral("Log File (*.log)")));
        QCOMPARE(QFileInfo::exists(path), accept);
    }
    QCOMPARE(readFile(path), QByteArray("\nInfo : through the dialog"));
}

void TstLogView::contextMenuOffersSaveAsAndClear()
{
    VxLogTextEdit view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QStringList offered;
    // The menu blocks sendEvent() until it closes, so it has to be read from a timer queued
    // beforehand, which fires in the menu's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                offered.append(action->text());
        // Without this sendEvent() would not return.
        menu->close();
    });
    // Sent to the viewport, the widget a real right click in the text would reach.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view.viewport(), &event);
    // The view's two entries stand at the end, behind others whose number and wording are left
    // open.
    QVERIFY(offered.size() > 2);
    QCOMPARE(offered.mid(offered.size() - 2), (QStringList{"Save As", "Clear"}));
}

QTEST_MAIN(TstLogView)
#include "tst_logview.moc"
