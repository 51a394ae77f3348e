// The user's work with files and the target: Open and its filter, recent
// files, drag and drop, files that cannot be programmed from, Connect,
// Program with the reset after it, Verify, and Read with its file name rules.

#include "fifoguard.h"
#include "windowfixture.h"

#include "gui/settings/filesettinglabel.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"
#include "gui/vxstatuslabel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

using namespace WindowFixture;

namespace {

// The probe name most cases give to notConnectedWith() or plugAndWait().
// connectWaitsForItsOwnStop() expects it back as the first argument of the recorded
// connectToBackend call.
const QString ProbeA = QStringLiteral("Tarrik3-A");

// init() deletes this folder with all it holds before each test and names it in the settings as
// the working directory, so a file put here lasts for one test at most and the first file dialog
// is expected to open here.
QString workDir()
{
    return QDir::tempPath() + QStringLiteral("/work");
}

// The content is the Intel HEX end record whatever the name says: no data bytes, and a checksum FF
// that brings the record's sum 01 to zero. So notes.txt or drag.txt hold a good HEX image, and the
// tests that refuse them do so for the suffix alone. No folder is made here; a name such as
// sub/image.hex leaves that to writeFile().
QString makeFile(const QString& name)
{
    const QString path = workDir() + QLatin1Char('/') + name;
    writeFile(path, ":00000001FF\n");
    return path;
}

// Answers the window's file dialogs: chooses `name` (or cancels), after
// noting what the dialog offered.
struct DialogAnswer
{
    QString caption;
    QStringList filters;
    QString directory;
    QString defaultSuffix;
    // Starts as AcceptOpen, so the AcceptSave that readFileNames() compares with can only have
    // come from a dialog that ran.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;

    // The handler keeps a pointer to this object and fills its fields when the dialog runs. So the
    // DialogAnswer has to outlive the returned FileDialogAnswer, and the fields mean something
    // only after the action that opens the dialog was triggered. A second dialog overwrites what
    // the first one left. With `accept` false the handler returns an empty name, which cancels.
    std::unique_ptr<FileDialogAnswer> expect(MainWindow& window, const QString& name, bool accept = true)
    {
        return std::make_unique<FileDialogAnswer>(window, [this, name, accept](QFileDialog& d) {
            caption = d.windowTitle();
            filters = d.nameFilters();
            directory = d.directory().absolutePath();
            defaultSuffix = d.defaultSuffix();
            mode = d.acceptMode();
            return accept ? name : QString();
        });
    }
};

// The caller owns the result. The drag and drop events only point to it and do not delete it, so
// the tests hold it in a unique_ptr declared before the event, which then goes away after the
// event does.
QMimeData* urls(const QList<QUrl>& list)
{
    auto* data = new QMimeData;
    data->setUrls(list);
    return data;
}

// Makes `path` a file of the kind: "text" (a line of text), "empty", a
// "folder", a "fifo" (held by `fifo`), or "image" (what its suffix names).
bool makeKind(const QString& path, const QString& kind, std::unique_ptr<FifoGuard>* fifo = nullptr)
{
    // Only one of the two removals fits what stands at the path: remove() takes a file or a fifo,
    // removeRecursively() a folder. The other has no effect, and its result is not looked at. The
    // old entry has to go first, since opening a leftover fifo to write a text into it could wait
    // for a reader, and a leftover file would keep the folder from being made.
    QFile::remove(path);
    QDir(path).removeRecursively();
    // For x.hex in the folder "in" this makes "in", which init() does not.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (kind == QLatin1String("text"))
        return writeFile(path, "hello\n");
    if (kind == QLatin1String("empty"))
        return writeFile(path, QByteArray());
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(path);
    // For this kind `fifo` must not be null. The guard is handed to the caller because the fifo
    // has to stay held while the window is given the path, long after this function has returned.
    if (kind == QLatin1String("fifo")) {
        fifo->reset(new FifoGuard(path, Deadline));
        return (*fifo)->made();
    }
    // Lower case, so that x.ELF gets the ELF content too. A suffix not named below, such as bin,
    // ends at the HEX record, which does for a raw binary because that is taken whatever it holds.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The S9 end record: a count of 03, an address of 0000 and the checksum FC, the ones'
    // complement of 03 + 00 + 00.
    if (suffix == QLatin1String("srec"))
        return writeFile(path, "S9030000FC\n");
    // The literal is split after \x7f because E is a hex digit too: written in one piece, the
    // escape would run on into the letter. The length 7 counts the byte 7f, the three letters and
    // the three bytes of 01.
    if (suffix == QLatin1String("elf"))
        return writeFile(path, QByteArray("\x7f" "ELF\x01\x01\x01", 7));
    return writeFile(path, ":00000001FF\n");
}

// The file dialogs of the window, answered with `path` without being shown.
void answerFileDialogsWith(MainWindow& window, const QString& path)
{
    // The runner stands in for showing the dialog: it selects the path and reports Accepted, and
    // the window reads the choice from the dialog as usual. `path` is captured by value because
    // the window calls the runner after this function has returned. A later call replaces the
    // runner, as the loop in fileRefusedOnTheWayIn() relies on.
    window.setFileDialogRunner([path](QFileDialog& dialog) {
        dialog.selectFile(path);
        return int(QDialog::Accepted);
    });
}

// Clicks the "..." of the program settings' file row.
bool clickFileRow(Harness& h)
{
    // A hidden or disabled label gives false, so that the test fails here and not later with a
    // file that was never asked for.
    auto* label = h.child<Vexmor::VxpGui::FileSettingLabel>(QStringLiteral("fileLabel"));
    if (!label || !label->isVisible() || !label->isEnabled())
        return false;
    // The click goes 12 pixels in from the right edge at half the height, where the "..." stands;
    // for a label of 200 by 20 that is the point (188, 10).
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() - 12, label->height() / 2));
    return true;
}

// The kind of the message now in the status bar. The text alone does not tell an Error from a
// plain notice, so the tests of refused files compare both.
StatusType statusType(Harness& h)
{
    return h.child<Vexmor::VxpGui::VxStatusLabel>(QStringLiteral("VxStatusLabel"))->currentType();
}

} // namespace

// Each case, and each row of its data, runs between init() and cleanup() with a window and a
// simulated back end of its own. A case brings the window to NotConnected or Connected through the
// harness, then acts as the user would, by actions, dialogs, clicks and events, or emits a status
// as the back end or the bridge would. It reads the outcome from the program settings view, the
// status bar and the log, the enabled actions, and the list of calls the back end recorded.
class TstWindowOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(prepareInstallation());
    }

    void init()
    {
        // The order matters: the settings are reset first, then the empty folder is made and named
        // in them, and the harness comes last, so that its window starts with both in place. A
        // test that changes a setting the window reads at its start has to make a new Harness
        // afterwards.
        QVERIFY(freshStart());
        QDir(workDir()).removeRecursively();
        QDir().mkpath(workDir());
        QSettings().setValue("MainWindow/working_dir", workDir());
        m_h.reset(new Harness);
    }

    void cleanup() { m_h.reset(); }

    void openNeedsARealProbe()
    {
        QVERIFY(m_h->waitForLibrary());
        int dialogs = 0;
        m_h->window->setFileDialogRunner([&dialogs](QFileDialog&) {
            ++dialogs;
            return int(QDialog::Rejected);
        });
        // The slot is called directly. trigger() does nothing on a disabled action, so a count of
        // zero reached that way would say nothing about the slot's own check for a probe.
        m_h->window->onActionOpenTriggered();
        QCOMPARE(dialogs, 0);
        QVERIFY(m_h->plugAndWait(ProbeA));
        m_h->window->onActionOpenTriggered();
        QCOMPARE(dialogs, 1);
    }

    void openOffersTheProbesFormats()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QString file = makeFile("sub/image.hex");
        DialogAnswer answer;
        auto pending = answer.expect(*m_h->window, file);
        m_h->action("m_action_open_p")->trigger();
        QVERIFY2(pending->answered(), "the window ran no file dialog, or its name was refused");
        QCOMPARE(answer.caption, QStringLiteral("Open Programming File"));
        // One filter holding each suffix in lower and in upper case. The text is compared as a
        // whole, with the space before the closing bracket.
        QCOMPARE(answer.filters,
                 QStringList{"Programming Files (*.hex *.elf *.srec *.bin *.HEX *.ELF *.SREC *.BIN )"});
        QCOMPARE(answer.directory, workDir());
        QCOMPARE(m_h->window->programSettingsView()->getFile(), file);
        QCOMPARE(m_h->action("m_recent_file_action_1")->data().toString(), file);
        QVERIFY(m_h->enabled("m_action_open_p"));
        // The next dialog opens where this file was.
        auto again = answer.expect(*m_h->window, file, false);
        m_h->action("m_action_open_p")->trigger();
        QCOMPARE(answer.directory, workDir() + "/sub");
    }

    // Opening first, second and first again must leave first, second: a file opened anew moves to
    // the top and gives up its old place, so the third entry stays hidden. This differs from a
    // click on a recent entry, which keeps the order.
    void openingTwiceKeepsOneEntry()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QString first = makeFile("first.hex");
        const QString second = makeFile("second.hex");
        DialogAnswer answer;
        for (const QString& f : {first, second, first}) {
            auto pending = answer.expect(*m_h->window, f);
            m_h->action("m_action_open_p")->trigger();
            QVERIFY2(pending->answered(), "the window ran no file dialog, or its name was refused");
        }
        QCOMPARE(m_h->action("m_recent_file_action_1")->data().toString(), first);
        QCOMPARE(m_h->action("m_recent_file_action_2")->data().toString(), second);
        QVERIFY(!m_h->action("m_recent_file_action_3")->isVisible());
    }

    void openInConnectedEnablesProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("hex") << "image.hex" << true;
        QTest::newRow("a format the device does not take") << "notes.txt" << false;
    }

    void openInConnectedEnablesProgram()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(m_h->connectTarget());
        // Connected but without a file, Program is off. So where it is on below, the file opened
        // in between is the cause.
        QVERIFY(!m_h->enabled("m_action_program_p"));
        const QString file = makeFile(name);
        DialogAnswer answer;
        auto pending = answer.expect(*m_h->window, file);
        // The Open action is off while connected, as checked below, so the file has to come in
        // through the signal of the file row.
        emit m_h->window->programSettingsView()->openFile(); // the file row's own button
        QVERIFY2(pending->answered(), "the window ran no file dialog, or its name was refused");
        QCOMPARE(m_h->enabled("m_action_program_p"), enabled);
        QCOMPARE(m_h->enabled("m_action_verify_p"), enabled);
        QVERIFY(!m_h->enabled("m_action_open_p")); // as Connected has it
        if (!enabled) {
            // The refusal quotes the suffix of the name. The content of notes.txt is a HEX record
            // like that of image.hex and plays no part.
            QCOMPARE(m_h->statusText(), QStringLiteral("'txt' files not supported by device: Tarrik3"));
            QVERIFY(m_h->logText().contains("'txt' files not supported by device: Tarrik3"));
        }
    }

    void recentFiles()
    {
        QStringList files;
        for (int i = 0; i < 7; ++i)
            files << makeFile(QStringLiteral("r%1.hex").arg(i));
        QSettings().setValue("MainWindow/recent_files", files);
        // The window made by init() started without this list, so another one is needed. The new
        // Harness is built before reset() deletes the old one, so for a moment there are two.
        m_h.reset(new Harness);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(m_h->action("m_recent_file_action_5")->isVisible());
        QCOMPARE(m_h->action("m_recent_file_action_5")->data().toString(), files.at(4));
        // A file deleted on disk goes at the next refresh (here: the next Open).
        QFile::remove(files.at(1));
        DialogAnswer answer;
        auto pending = answer.expect(*m_h->window, files.at(6));
        m_h->action("m_action_open_p")->trigger();
        QVERIFY2(pending->answered(), "the window ran no file dialog, or its name was refused");
        // With r1 deleted and r6 opened, the seven files r0 to r6 become r6, r0, r2, r3, r4, r5.
        QCOMPARE(m_h->action("m_recent_file_action_1")->data().toString(), files.at(6));
        QCOMPARE(m_h->action("m_recent_file_action_2")->data().toString(), files.at(0));
        QCOMPARE(m_h->action("m_recent_file_action_3")->data().toString(), files.at(2));
        // Closing the window is what the test relies on to have the list saved. Six entries remain
        // of seven: r1 is gone, and r6 was moved to the top, not added a second time.
        m_h->window->close();
        QCOMPARE(QSettings().value("MainWindow/recent_files").toStringList().size(), 6);
    }

    void recentEntry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("message");
        QTest::newRow("a hex image") << "image.hex" << true << "Press F1 for help";
        QTest::newRow("a format the device does not take")
            << "notes.txt" << false << "'txt' files not supported by device: Tarrik3";
        // The message of this row is a mark for recentEntry(), which looks for other words in the
        // status bar when it meets it. The messages of the other rows are compared as they stand.
        QTest::newRow("a file deleted since") << "gone.hex" << false << "no longer exists";
    }

    void recentEntry()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        QFETCH(QString, message);
        const QString file = makeFile(name);
        QSettings().setValue("MainWindow/recent_files", QStringList{file});
        m_h.reset(new Harness);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        // Deleted only now, when the window already shows the entry, so that it is the click that
        // finds the file missing. Deleted before the new Harness, it could have been dropped from
        // the list without a click.
        if (name == QLatin1String("gone.hex"))
            QFile::remove(file);
        m_h->action("m_recent_file_action_1")->trigger();
        // After a refusal the view has no file at all, since this test opened none before.
        QCOMPARE(m_h->window->programSettingsView()->getFile(), taken ? file : QString());
        if (message == QLatin1String("no longer exists")) {
            QVERIFY(m_h->statusText().contains("does not exist any more"));
            QVERIFY(!m_h->action("m_recent_file_action_1")->isVisible());
        } else {
            QCOMPARE(m_h->statusText(), message);
        }
        // The entry does not reorder the list.
        if (taken)
            QCOMPARE(m_h->action("m_recent_file_action_1")->data().toString(), file);
    }

    void dragEnter_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a hex image") << "hex" << true;
        QTest::newRow("two files, the first taken") << "two" << true;
        QTest::newRow("two files, the first of another format") << "twoTxtFirst" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a missing file") << "missing" << false;
        QTest::newRow("a remote file") << "remote" << false;
        QTest::newRow("a format the device does not take") << "txt" << false;
        QTest::newRow("while connected") << "connected" << false;
        QTest::newRow("during an operation") << "operation" << false;
    }

    // Builds the list of URLs the row names, brings the window to the state it names, and sends
    // one enter event. The two rows with both files differ only in their order and expect opposite
    // results: the first URL decides.
    void dragEnter()
    {
        QFETCH(QString, what);
        QFETCH(bool, accepted);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QString hex = makeFile("drag.hex");
        const QString txt = makeFile("drag.txt");
        QList<QUrl> list;
        if (what == "hex" || what == "connected" || what == "operation")
            list << QUrl::fromLocalFile(hex);
        else if (what == "two")
            list << QUrl::fromLocalFile(hex) << QUrl::fromLocalFile(txt);
        else if (what == "twoTxtFirst")
            list << QUrl::fromLocalFile(txt) << QUrl::fromLocalFile(hex);
        else if (what == "folder")
            list << QUrl::fromLocalFile(workDir());
        else if (what == "missing")
            list << QUrl::fromLocalFile(workDir() + "/missing.hex");
        else if (what == "remote")
            list << QUrl("https://vexmor.example/image.hex");
        else if (what == "txt")
            list << QUrl::fromLocalFile(txt);
        if (what == "connected" || what == "operation")
            QVERIFY(m_h->connectTarget());
        // The trigger alone only makes the request. The simulated back end is made to report
        // Started here, which is what puts the window into an operation.
        if (what == "operation") {
            m_h->action("m_action_erase_p")->trigger();
            emit m_h->backend->status(OperationStatus::Started, "erase", ErrorCode::NoError);
        }
        std::unique_ptr<QMimeData> data(urls(list));
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Starts as refused, so that an accepted event can only be the window's doing.
        event.setAccepted(false);
        QApplication::sendEvent(m_h->window.get(), &event);
        QCOMPARE(event.isAccepted(), accepted);
    }

    void drop_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a hex image") << "drop.hex" << false << true;
        QTest::newRow("a format the device does not take") << "drop.txt" << false << false;
        QTest::newRow("while connected") << "drop.hex" << true << false;
    }

    void drop()
    {
        QFETCH(QString, name);
        QFETCH(bool, connected);
        QFETCH(bool, taken);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        if (connected)
            QVERIFY(m_h->connectTarget());
        const QString file = makeFile("dropped/" + name);
        std::unique_ptr<QMimeData> data(urls({QUrl::fromLocalFile(file)}));
        // A drop without the enter that would have checked it (the
        // application hands a drop only to the target its enter found, so
        // it is given to the window itself).
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        // event() is protected in the widget classes but public in QObject, so the cast is what
        // lets the test call it. The function is virtual, and the window's own handling still
        // runs.
        static_cast<QObject*>(m_h->window.get())->event(&event);
        QCOMPARE(event.isAccepted(), taken);
        QCOMPARE(m_h->window->programSettingsView()->getFile(), taken ? file : QString());
        // A fresh start has no recent files, so the first entry shows exactly when the drop was
        // taken.
        QCOMPARE(m_h->action("m_recent_file_action_1")->isVisible(), taken);
        if (name.endsWith(".txt"))
            QCOMPARE(m_h->statusText(), QStringLiteral("'txt' files not supported by device: Tarrik3"));
    }

    // A file that is not what its name says, or no regular file at all, is
    // refused wherever it comes in, with an Error naming it; the file before
    // stays the programming file. A raw binary is taken whatever it holds.
    void fileRefusedOnTheWayIn_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: taken
        const struct
        {
            const char* row;
            const char* name;
            const char* kind;
            const char* message;
        } files[] = {
            {"a text file named .hex", "x.hex", "text", "The file '%1' is not an Intel HEX file"},
            {"an empty file named .hex", "x.hex", "empty", "The file '%1' is not an Intel HEX file"},
            {"a text file named .srec", "x.srec", "text", "The file '%1' is not an S-record file"},
            {"a text file named .ELF", "x.ELF", "text", "The file '%1' is not an ELF file"},
            {"a fifo named .hex", "x.hex", "fifo", "The file '%1' is not a regular file"},
            {"a folder named .hex", "x.hex", "folder", "The file '%1' is not a regular file"},
            {"a text file named .bin", "x.bin", "text", ""},
        };
        // Every way in meets every file: 4 entries by 7 files give 28 rows, with names such as
        // "drop: a fifo named .hex". The %1 of a message stays open here, and the test fills in
        // the path.
        for (const char* entry : {"Open", "file row", "drop", "recent file"}) {
            for (const auto& f : files)
                QTest::addRow("%s: %s", entry, f.row) << entry << f.name << f.kind << f.message;
        }
    }

    void fileRefusedOnTheWayIn()
    {
        QFETCH(QString, entry);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QString before = makeFile("before.hex");
        const QString path = workDir() + "/in/" + name;
        std::unique_ptr<FifoGuard> fifo;
        if (entry == "recent file") {
            // Opened while it was an image, changed since.
            QVERIFY(makeKind(path, "image"));
            // Opening path and then before.hex leaves the recent files as before.hex, path. So
            // path is the second entry, the one triggered below, and before.hex is the programming
            // file that a refusal has to leave alone. The other ways in set before.hex directly
            // and so leave path out of the recent files.
            for (const QString& f : {path, before}) {
                answerFileDialogsWith(*m_h->window, f);
                m_h->action("m_action_open_p")->trigger();
                QCOMPARE(m_h->window->programSettingsView()->getFile(), f);
            }
        } else {
            m_h->window->programSettingsView()->setFile(before);
        }
        // Only now does the path become what the row names. For a recent file this replaces the
        // image the window had already taken.
        QVERIFY(makeKind(path, kind, &fifo));
        answerFileDialogsWith(*m_h->window, path);

        if (entry == "Open") {
            m_h->action("m_action_open_p")->trigger();
        } else if (entry == "file row") {
            QVERIFY(clickFileRow(*m_h));
        } else if (entry == "drop") {
            std::unique_ptr<QMimeData> data(urls({QUrl::fromLocalFile(path)}));
            // The enter lets it through, so that the drop can say why it is refused.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            enter.setAccepted(false);
            QApplication::sendEvent(m_h->window.get(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            drop.setAccepted(false);
            static_cast<QObject*>(m_h->window.get())->event(&drop);
            QCOMPARE(drop.isAccepted(), message.isEmpty());
        } else {
            QCOMPARE(m_h->action("m_recent_file_action_2")->data().toString(), path);
            m_h->action("m_recent_file_action_2")->trigger();
        }

        // A plain open of a fifo for reading blocks until a writer comes. The window therefore has
        // to find out that the path is no regular file before it opens it, or it would stand still
        // with the user in front of it.
        if (fifo)
            QVERIFY2(!fifo->readerWaited(), "the window never waits on a fifo");
        if (message.isEmpty()) {
            QCOMPARE(m_h->window->programSettingsView()->getFile(), path);
            QVERIFY2(statusType(*m_h) != StatusType::Error, qPrintable(m_h->statusText()));
            return;
        }
        // A refusal has to show in three places: the file before is still set, the status bar
        // gives the text as an Error, and the log holds the same text after "Error: ".
        const QString text = message.arg(path);
        QCOMPARE(m_h->window->programSettingsView()->getFile(), before);
        QCOMPARE(m_h->statusText(), text);
        QCOMPARE(statusType(*m_h), StatusType::Error);
        QVERIFY(m_h->logText().contains("Error: " + text));
        // A refused file does not become a recent one; a recent one that was
        // refused stays, to be mended.
        QStringList recent;
        // The actions are numbered from 1, and unused ones are hidden. All visible ones are
        // gathered, so the check does not depend on the place a refused file would have got.
        for (int i = 1; i <= MainWindow::MaxRecentFileActions; ++i) {
            QAction* action = m_h->action(QStringLiteral("m_recent_file_action_%1").arg(i));
            if (action->isVisible())
                recent << action->data().toString();
        }
        QCOMPARE(recent.contains(path), entry == "recent file");
    }

    // The file may change between Open and Program or Verify, or before the
    // Connect: such a file never reaches the back end, Program and Verify go
    // off, and the status bar says why.
    void fileChangedBeforeTheRequest_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // Three moments by three kinds of change give nine rows. The text and the emptied file are
        // refused for what they hold, the fifo for not being a regular file.
        for (const char* when : {"before Program", "before Verify", "before Connect"}) {
            QTest::addRow("%s: text", when) << when << "text" << "The file '%1' is not an Intel HEX file";
            QTest::addRow("%s: emptied", when) << when << "empty" << "The file '%1' is not an Intel HEX file";
            QTest::addRow("%s: a fifo", when) << when << "fifo" << "The file '%1' is not a regular file";
        }
    }

    void fileChangedBeforeTheRequest()
    {
        QFETCH(QString, when);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QString file = makeFile("image.hex");
        m_h->window->programSettingsView()->setFile(file);
        std::unique_ptr<FifoGuard> fifo;
        // The window took the file while it was an image. In these rows it changes before the
        // Connect, so no Program or Verify is triggered and Connect itself has to notice.
        if (when == "before Connect")
            QVERIFY(makeKind(file, kind, &fifo));
        QVERIFY(m_h->connectTarget());
        // Here the file is still good at the Connect, and both actions must be on first. Otherwise
        // trigger() would do nothing, and the empty list of calls below would prove nothing.
        if (when != "before Connect") {
            QVERIFY(m_h->enabled("m_action_program_p"));
            QVERIFY(m_h->enabled("m_action_verify_p"));
            QVERIFY(makeKind(file, kind, &fifo));
            m_h->action(when == "before Program" ? "m_action_program_p" : "m_action_verify_p")->trigger();
        }
        if (fifo)
            QVERIFY2(!fifo->readerWaited(), "the window never waits on a fifo");
        QVERIFY(m_h->backend->callsOf("programDevice").isEmpty());
        QVERIFY(m_h->backend->callsOf("verifyDevice").isEmpty());
        QCOMPARE(m_h->statusText(), message.arg(file));
        QCOMPARE(statusType(*m_h), StatusType::Error);
        QVERIFY(m_h->logText().contains("Error: " + message.arg(file)));
        QVERIFY(!m_h->enabled("m_action_program_p"));
        QVERIFY(!m_h->enabled("m_action_verify_p"));
        // The refusal concerns the file only: the target stays connected, so a mended file can be
        // used without a new Connect.
        QCOMPARE(m_h->state(), State::Connected);
        // Mended, the file is taken again.
        fifo.reset();
        // The guard was let go before this, and makeKind() then removes whatever stands at the
        // path and writes the HEX record. The signal on the next line has the window check the
        // file again, which turns Program back on.
        QVERIFY(makeKind(file, "image"));
        emit m_h->window->programSettingsView()->validateUserInput();
        QVERIFY(m_h->enabled("m_action_program_p"));
        m_h->action("m_action_program_p")->trigger();
        // The whole list is compared, so this one call is also proof that the request refused
        // earlier left none behind.
        QCOMPARE(m_h->backend->callsOf("programDevice"), QStringList{"programDevice " + file + " 0"});
    }

    void connectWithAnInvalidInterface()
    {
        // Plugged and selected by hand, not by notConnectedWith(), because this probe needs
        // interfaces of its own: the list names power control and the power monitor and nothing
        // else.
        QVERIFY(m_h->plugAndWait(ProbeA, R"("interfaces": ["power_control", "power_monitor"])"));
        QVERIFY(m_h->select(ProbeA));
        m_h->action("m_action_connect_p")->trigger();
        QCOMPARE(m_h->statusText(), QStringLiteral("Current probe's HW interface is invalid"));
        QVERIFY(m_h->logText().contains("Current probe's HW interface is invalid"));
        QVERIFY(m_h->enabled("m_action_connect_p"));
        // Pending events are let through before the back end is looked at, so that a connect that
        // was merely delayed would show up too.
        QVERIFY(m_h->settle());
        QVERIFY(m_h->backend->callsOf("connectToBackend").isEmpty());
        QCOMPARE(m_h->state(), State::NotConnected);
    }

    void connectWaitsForItsOwnStop()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QString file = makeFile("image.hex");
        m_h->window->programSettingsView()->setFile(file);
        m_h->action("m_action_connect_p")->trigger();
        QCOMPARE(m_h->statusText(), QStringLiteral("Connecting to the target device ..."));
        // The stop of a chain scan is not the one Connect waits for.
        emit m_h->bridge->status(OperationStatus::PowerMonitorStopped, QString(), ErrorCode::NoError);
        // Looked at straight after the bridge's stop and before the event loop runs again. The
        // wait below lets the loop run until the stop Connect asked for has come. It compares the
        // whole list, so a second connect would fail it as well.
        QVERIFY(m_h->backend->callsOf("connectToBackend").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("connectToBackend"),
                                  QStringList{QStringLiteral("connectToBackend %1 %2").arg(ProbeA, file)}, Deadline);
        QCOMPARE(m_h->backend->connected_probe, m_h->window->getCurrentProbe());
    }

    void deviceRequests()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QString file = makeFile("image.hex");
        m_h->window->programSettingsView()->setFile(file);
        QVERIFY(m_h->connectTarget());
        m_h->action("m_action_program_p")->trigger();
        m_h->action("m_action_erase_p")->trigger();
        m_h->action("m_action_verify_p")->trigger();
        emit m_h->window->programSettingsView()->verifyChecksum(); // queued
        // The window gets verifyChecksum through a queued connection, so the call is recorded only
        // once the event loop has run; without this the last of the four would be missing.
        QTest::qWait(0);
        const QStringList expected = {"programDevice " + file + " 0", "eraseDevice", "verifyDevice " + file + " 0 0",
                                      "verifyDevice " + file + " 0 0"};
        // Only the last four calls count, as connecting has already recorded some. The checksum
        // request ends as the same verifyDevice call as the Verify action, so that line stands
        // twice.
        QCOMPARE(m_h->backend->calls.mid(m_h->backend->calls.size() - 4), expected);
        QVERIFY(m_h->backend->callsOf("resetDevice").isEmpty()); // no reset asked for
    }

    void programAFileGoneSinceOpen()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QString file = makeFile("image.hex");
        m_h->window->programSettingsView()->setFile(file);
        QVERIFY(m_h->connectTarget());
        // Program is on while the file still exists, so it is the request itself that finds the
        // file gone, turns the action off and sends nothing to the back end.
        QVERIFY(m_h->enabled("m_action_program_p"));
        QFile::remove(file);
        m_h->action("m_action_program_p")->trigger();
        QVERIFY(m_h->backend->callsOf("programDevice").isEmpty());
        QCOMPARE(m_h->statusText(), QStringLiteral("The programming file '%1' does not exist").arg(file));
        QVERIFY(m_h->logText().contains("does not exist"));
        QVERIFY(!m_h->enabled("m_action_program_p"));
        QCOMPARE(m_h->state(), State::Connected);
    }

    void resetAfterProgram_data()
    {
        QTest::addColumn<OperationStatus>("outcome");
        QTest::addColumn<int>("resets");
        QTest::newRow("succeeded") << OperationStatus::Succeeded << 1;
        QTest::newRow("failed") << OperationStatus::Failed << 0;
        QTest::newRow("aborted") << OperationStatus::Aborted << 0;
    }

    void resetAfterProgram()
    {
        QFETCH(OperationStatus, outcome);
        QFETCH(int, resets);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        auto* view = m_h->window->programSettingsView();
        view->setFile(makeFile("image.hex"));
        view->enableResetChipCheckbox(true);
        // Whether the option exists shows only by switching it on and reading it back.
        if (!view->shouldResetChipAfterProgram())
            QSKIP("the program settings view of this build has no Reset Chip option");
        QVERIFY(m_h->connectTarget());
        m_h->action("m_action_program_p")->trigger();
        emit m_h->backend->status(OperationStatus::Started, "program", ErrorCode::NoError);
        // An About request meanwhile does not disturb the wait.
        m_h->action("m_action_about_p")->trigger();
        emit m_h->backend->status(outcome, "end", ErrorCode::NoError);
        // The wait ends with the first outcome. After a success this second one must not bring a
        // second reset, and after a failure or an abort it must not be taken for the end of
        // Program: the counts stay 1, 0 and 0.
        emit m_h->backend->status(OperationStatus::Succeeded, "a later one", ErrorCode::NoError);
        QCOMPARE(m_h->backend->callsOf("resetDevice").size(), resets);
    }

    void readFileNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("requested"); // empty: no request
        QTest::addColumn<QString>("status");
        QTest::newRow("no suffix") << "out" << "out.hex" << "";
        QTest::newRow("srec in capitals") << "out.SREC" << "out.SREC" << "";
        QTest::newRow("hex") << "dump.hex" << "dump.hex" << "";
        // A raw binary can be opened for programming but is not offered as a format to read into.
        // The suffix is compared without regard to case, as the row with out.SREC shows, and the
        // name is passed on as typed.
        QTest::newRow("bin") << "out.bin" << "" << "Wrong file extension, allowed are: (hex, srec)";
        QTest::newRow("a folder that does not exist") << "missing/out.hex" << "" << "Cannot write the file";
        QTest::newRow("a folder without write permission") << "locked/out.hex" << "" << "Cannot write the file";
    }

    void readFileNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, requested);
        QFETCH(QString, status);
        if (typed.startsWith("locked/")) {
            // The superuser may write into the folder whatever its permissions say, so the row
            // could not fail as it should.
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser");
            QDir().mkpath(workDir() + "/locked");
            // Read and execute let the owner enter the folder but create nothing in it. It stays
            // empty, so the next init() can still delete it: that takes write permission in the
            // folder above, not in this one.
            QFile::setPermissions(workDir() + "/locked", QFile::ReadOwner | QFile::ExeOwner);
        }
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(m_h->connectTarget());
        DialogAnswer answer;
        auto pending = answer.expect(*m_h->window, workDir() + "/" + typed);
        m_h->action("m_action_read_p")->trigger();
        QVERIFY2(pending->answered(), "the window ran no file dialog, or its name was refused");
        QCOMPARE(answer.caption, QStringLiteral("Read Device to File"));
        // The extra brackets are needed because the preprocessor does not see braces as a group:
        // the comma in the list would otherwise split it into two macro arguments.
        QCOMPARE(answer.filters, (QStringList{"Programming File (*.hex)", "Programming File (*.srec)"}));
        QCOMPARE(answer.defaultSuffix, QStringLiteral("hex"));
        QCOMPARE(answer.mode, QFileDialog::AcceptSave);
        if (requested.isEmpty()) {
            QVERIFY(m_h->backend->callsOf("readDevice").isEmpty());
            // Only the beginning is compared, so a message may go on after the words of the row.
            QVERIFY2(m_h->statusText().startsWith(status), qPrintable(m_h->statusText()));
        } else {
            QCOMPARE(m_h->backend->callsOf("readDevice"), QStringList{"readDevice " + workDir() + "/" + requested});
        }
    }

    void readAsksBeforeReplacingTheFinalName_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("kept") << false;
        QTest::newRow("replaced") << true;
    }

    void readAsksBeforeReplacingTheFinalName()
    {
        QFETCH(bool, replace);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(m_h->connectTarget());
        const QString existing = makeFile("out.hex");
        QString question;
        // The question about out.hex, asked for the name typed without its suffix.
        ModalAnswer<QMessageBox> ask([&](QMessageBox* box) {
            // The text is copied while the box is open, since it is checked only after trigger()
            // has returned and the box is closed.
            question = box->text();
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        FileDialogAnswer dialog(*m_h->window, [](QFileDialog&) { return workDir() + "/out"; });
        // trigger() comes back only when the file dialog and the question have both been answered,
        // so both answers have to be set up before it.
        m_h->action("m_action_read_p")->trigger();
        QVERIFY2(ask.answered(), qPrintable(ask.failure()));
        QVERIFY(question.contains("out.hex"));
        // Kept: the dialog stays open for another name.
        QCOMPARE(dialog.refused(), replace ? 0 : 1);
        // The name typed was out, yet the request must carry out.hex, the name the question was
        // about. After a No there is no request at all.
        QCOMPARE(m_h->backend->callsOf("readDevice"), replace ? QStringList{"readDevice " + existing} : QStringList());
    }

private:
    // Null between two cases. Tests that need other settings at the window's start put a new
    // Harness in here themselves.
    std::unique_ptr<Harness> m_h;
};

// Makes the main() with the application object the widgets need. The moc output is included below
// it because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TstWindowOperations)
#include "tst_windowoperations.moc"
