// The base strategy's file work on a worker without an OpenOCD session: the
// conversion of a read's dumps into the user's HEX or S-record file (checked
// with srec_cmp, a peer, not our own reader), the custom flash-loader
// variable and the bank list of "qspi_config.cfg".

#include "backend/oocdproxyworker.h"
#include "backend/strategies/baseprogrammingstrategy.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/target.h"
#include "model/vxcommontypes.h"
#include "model/vxmodelexception.h"
#include "model/vxmodelmetatypes.h"
#include "model/vxpdeviceconfig.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Vexmor::VxpModel;
using Vexmor::Model::ErrorCode;
using Vexmor::Model::Exception;
using Vexmor::Model::ProbeItem;
using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::Model::StatusType;
using Vexmor::Model::Target;

namespace {

// Byte i is (i * 131 + seed * 17 + i / 512) mod 256, so with seed 1 the data starts 0x11, 0x94.
// The first two terms alone repeat after 256 bytes; the shifted one moves the run on at each 512,
// so byte 512 is 0x12, not 0x11, and a block written to the wrong place shows up. The whole
// sequence repeats after 128 KiB. Sizes must stay below about 16 million, where i * 131 would
// overflow an int.
QByteArray pattern(int size, int seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + seed * 17 + (i >> 9)) & 0xff);
    return data;
}

// Replaces what the file held. Empty data is a success too, since write() then returns 0, and
// leaves an empty file. The file is closed when f goes out of scope, before the caller uses the
// path.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// An unopenable file and an empty one give the same empty array, so a caller that must tell them
// apart has to check for content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// srec_cmp's verdict on the output file against the dumps placed at their
// addresses: empty when they hold the same bytes, else its complaint.
QString peerDiff(const QString& out_file, bool hex, const QList<QPair<QString, quint32>>& dumps)
{
    // srec_cmp compares exactly two inputs, so the parentheses join the dumps into one. Each dump
    // is raw binary starting at 0, and its offset, passed in decimal, moves it to its address.
    QStringList args{out_file, hex ? "-intel" : "-motorola", "("};
    for (const auto& d : dumps)
        args << d.first << "-binary" << "-offset" << QString::number(d.second);
    args << ")";
    // Without dumps the parentheses would enclose no input, so the argument list is built anew
    // around an empty file.
    if (dumps.isEmpty()) {
        // Nothing at all, as an empty binary file holds.
        const QString empty = out_file + ".empty";
        // Opening is enough to create the file, and the temporary QFile closes it at the end of
        // the statement. The file stays beside the output, so a test that lists the folder must
        // not come through here first.
        QFile(empty).open(QIODevice::WriteOnly);
        args = QStringList{out_file, hex ? "-intel" : "-motorola", empty, "-binary"};
    }
    QProcess p;
    // The complaint may come on either channel; merged, it ends up in the one text returned below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("srec_cmp", args);
    // Also false when the program cannot be started, so a machine without srec_cmp fails with this
    // message instead of passing.
    if (!p.waitForFinished(60000))
        return "srec_cmp did not finish";
    // The exit code means something only after a normal exit, hence both conditions.
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return QString();
    // The exit code is appended so that the result is not empty even if srec_cmp prints nothing;
    // callers take an empty string for equality.
    return QString::fromUtf8(p.readAll()).trimmed() + QStringLiteral(" (exit %1)").arg(p.exitCode());
}

// The debug lines logged while a capture is installed.
QStringList g_debug_lines;

// A Qt message handler is a plain function without a context argument, so it collects into the
// global list. While it is installed, messages of other types are dropped. No lock guards the
// list, so install it only around work that logs from one thread.
void captureDebug(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtDebugMsg)
        g_debug_lines << msg;
}

// The architecture is set before the probe is handed out; flashloader() later puts its parameters
// on this probe's current target.
QSharedPointer<ProbeItem> dorvikProbe()
{
    ProbeItem::Builder b;
    b.name = "Tarrik3-7";
    b.productName = "Tarrik3";
    auto probe = QSharedPointer<ProbeItem>::create(b);
    probe->setCurrentTargetArch("Pindor");
    return probe;
}

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each row of each test, so no
// row sees another's worker, log or folder. A slot with the suffix _data fills the table from
// which the slot of the same name fetches its row. The tests call the strategy directly and judge
// it by its return value, its exceptions, the files in the folder and the worker's signals.
class TestReadBack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outputFormat_data();
    void outputFormat();
    void dumpsInAddressOrderAcrossChunks_data();
    void dumpsInAddressOrderAcrossChunks();
    void emptyDumpsAndNoDumps_data();
    void emptyDumpsAndNoDumps();
    void existingOutputReplaced();
    void closingLineCountsWhatWasConverted_data();
    void closingLineCountsWhatWasConverted();
    void failureKeepsUsersFile_data();
    void failureKeepsUsersFile();

    void flashloader_data();
    void flashloader();
    void qspiConfig_data();
    void qspiConfig();
    void qspiConfigMissingOrUnreadable_data();
    void qspiConfigMissingOrUnreadable();

private:
    // Writes one dump into the test folder and returns its path, or an empty string if writing
    // failed.
    QString dump(int bank, quint64 address, const QByteArray& data);
    QStringList logLines() const;

    // The one member that is not rebuilt between rows: the workers of all rows are constructed
    // with it.
    ProgrammerOptionsModel m_options;
    OocdProxyWorker* m_worker = nullptr;
    // A child of m_worker, so it must not be deleted here.
    BaseProgrammingStrategy* m_strategy = nullptr;
    QSharedPointer<ProbeItem> m_probe;
    // Records the worker's log from the end of the strategy's construction on; it is not cleared
    // within a row, so counts cover the row as a whole.
    QSignalSpy* m_log = nullptr;
    QTemporaryDir* m_dir = nullptr;
};

void TestReadBack::initTestCase()
{
    // Has to come before the first QSignalSpy: a spy can only store arguments whose types the
    // meta-type system knows.
    Vexmor::Model::registerModelMetaTypes();
    Vexmor::Model::VxpDeviceConfig::instance()->initialize();
}

void TestReadBack::init()
{
    // The strategy is built on the worker and the spy watches it, so the worker comes first. The
    // spy is attached last, which keeps messages logged during construction out of the exact line
    // counts some tests make.
    m_worker = new OocdProxyWorker(m_options);
    m_probe = dorvikProbe();
    m_strategy = new BaseProgrammingStrategy(m_worker, m_probe, QString());
    m_log = new QSignalSpy(m_worker, &OocdProxyWorker::oocdLogMessage);
    // Qt replaces the six X by a unique ending, so runs side by side do not meet. Deleting the
    // object removes the folder with its contents.
    m_dir = new QTemporaryDir(QDir::temp().filePath("readback-XXXXXX"));
    // If this fails, Qt Test does not run the row's test function, which would otherwise write to
    // a path that does not exist.
    QVERIFY(m_dir->isValid());
}

void TestReadBack::cleanup()
{
    delete m_dir;
    delete m_log;
    delete m_worker;  // and the strategy, its child
    // Dropped after the strategy that was given it. The raw pointers above keep their old values
    // until init() assigns them again, so they must not be used in between.
    m_probe.reset();
}

QString TestReadBack::dump(int bank, quint64 address, const QByteArray& data)
{
    // The converter receives only paths, so the file name has to carry the load address, in
    // decimal: bank 0 at 0x10000000 becomes dump_0_268435456.bin. The same bank and address twice
    // would overwrite the first dump.
    const QString path = m_dir->filePath(QStringLiteral("dump_%1_%2.bin").arg(bank).arg(address));
    return writeFile(path, data) ? path : QString();
}

QStringList TestReadBack::logLines() const
{
    QStringList out;
    // The first signal argument is the text; the lines come in the order they were emitted.
    for (const QList<QVariant>& args : *m_log)
        out << args[0].toString();
    return out;
}

// Only a final .hex, in any letter case, selects Intel HEX; other names get S-records. The rows at
// the end pin what counts as the suffix: the part after the last dot of the file name, not an
// earlier .hex and not a dot in the folder's name.
void TestReadBack::outputFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hex");
    QTest::newRow(".hex") << "out.hex" << true;
    QTest::newRow(".HEX") << "OUT.HEX" << true;
    QTest::newRow(".Hex") << "out.Hex" << true;
    QTest::newRow(".srec") << "out.srec" << false;
    QTest::newRow(".s19") << "out.s19" << false;
    QTest::newRow(".hex.bak") << "out.hex.bak" << false;
    QTest::newRow("no suffix") << "out" << false;
    QTest::newRow("dot in the folder only") << "a.hex/out" << false;
}

void TestReadBack::outputFormat()
{
    QFETCH(QString, name);
    QFETCH(bool, hex);
    const QString out = m_dir->filePath(name);
    // Needed for the row "a.hex/out", whose folder does not exist yet; for the others the folder
    // is there and mkpath() just returns true.
    QVERIFY(QDir().mkpath(QFileInfo(out).absolutePath()));
    // 300 is no multiple of 64, so the data cannot be cut into full 64-byte records and a short
    // last one is covered as well.
    const QByteArray data = pattern(300, 1);
    const QString d = dump(0, 0x10000000, data);
    m_strategy->convertBinariesToHexOrSrec({d}, out);
    const QByteArray text = readFile(out);
    // An Intel HEX record starts with a colon, and an S-record file opens with its S0 header. A
    // missing output reads as empty and fails here.
    QVERIFY(text.startsWith(hex ? ":" : "S0"));
    QCOMPARE(peerDiff(out, hex, {{d, 0x10000000}}), QString());
    QVERIFY(logLines().contains("Converting read binary files to " + out));
    // The dumps are the caller's to delete.
    QVERIFY(QFile::exists(d));
}

void TestReadBack::dumpsInAddressOrderAcrossChunks_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("hex") << true;
    QTest::newRow("srec") << false;
}

// Announced high address first; converted low address first. The large
// dump starts off a 64 KiB boundary and spans three chunks, so every chunk
// boundary falls inside a segment.
void TestReadBack::dumpsInAddressOrderAcrossChunks()
{
    QFETCH(bool, hex);
    const QString high = dump(1, 0x10000000, pattern(4096, 2));
    // 2.5 MiB from 0x8000 up to 0x288000, so the upper half of the address changes 40 times within
    // this one dump and the HEX form needs a new extended address record each time.
    const QString low = dump(0, 0x8000, pattern(5 * 1048576 / 2, 3));
    const QString out = m_dir->filePath(hex ? "read.hex" : "read.srec");
    m_strategy->convertBinariesToHexOrSrec({high, low}, out);
    // srec_cmp compares by address and accepts records in any order, so the order needs the
    // separate check below.
    QCOMPARE(peerDiff(out, hex, {{low, 0x8000}, {high, 0x10000000}}), QString());
    // The record addresses rise through the file.
    quint64 last = 0;
    // The upper 16 address bits now in force for HEX data records. A record ":020000041000EA" sets
    // it to 0x10000000; a following data record with address field 0040 then lies at 0x10000040.
    quint64 upper = 0;
    // In a HEX line the address is at characters 3 to 6, the type at 7 and 8 and the data from 9
    // on; in an S3 line the 32-bit address is at 4 to 11. Header and end records, and the empty
    // piece after the last newline, carry no data address and are skipped.
    for (const QByteArray& line : readFile(out).split('\n')) {
        quint64 address = 0;
        if (hex && line.startsWith(":02000004"))
            upper = line.mid(9, 4).toULongLong(nullptr, 16) << 16;
        else if (hex && line.mid(7, 2) == "00")
            address = upper + line.mid(3, 4).toULongLong(nullptr, 16);
        else if (!hex && line.startsWith("S3"))
            address = line.mid(4, 8).toULongLong(nullptr, 16);
        else
            continue;
        // This record has only updated upper and its address is still 0; compared, it would fail
        // as soon as a data record had been seen.
        if (line.startsWith(":02000004"))
            continue;
        QVERIFY2(address >= last, line.constData());
        last = address;
    }
    // The last record starts at 0x10000FC0, 64 bytes before the end of the high dump. This also
    // proves that the loop did recognise records; with none matched, last would be 0.
    QCOMPARE(last, quint64(0x10000000 + 4096 - 64));
}

void TestReadBack::emptyDumpsAndNoDumps_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("with_empty_dump");
    // Compared for the HEX rows only. The S-record rows leave it empty, as the test checks the
    // kind of their two lines rather than the header's text.
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("hex, no dumps") << true << false << QByteArray(":00000001FF\n");
    QTest::newRow("hex, an empty dump") << true << true << QByteArray(":00000001FF\n");
    QTest::newRow("srec, no dumps") << false << false << QByteArray();
    QTest::newRow("srec, an empty dump") << false << true << QByteArray();
}

void TestReadBack::emptyDumpsAndNoDumps()
{
    QFETCH(bool, hex);
    QFETCH(bool, with_empty_dump);
    QFETCH(QByteArray, expected);
    // An empty dump has to leave no trace: its address 0x1000 must not produce a record, so both
    // variants expect the same file.
    QStringList dumps;
    if (with_empty_dump)
        dumps << dump(0, 0x1000, QByteArray());
    const QString out = m_dir->filePath(hex ? "empty.hex" : "empty.srec");
    m_strategy->convertBinariesToHexOrSrec(dumps, out);
    const QByteArray text = readFile(out);
    if (hex) {
        // An exact comparison, which also fixes the upper-case digits and the single newline at
        // the end.
        QCOMPARE(text, expected);
    } else {
        // Header and end record only.
        const QList<QByteArray> lines = text.trimmed().split('\n');
        // The text was trimmed before splitting, so the final newline does not count as a third
        // line.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("S0"));
        QVERIFY(lines[1].startsWith("S7"));
        QCOMPARE(peerDiff(out, hex, {}), QString());
    }
}

void TestReadBack::existingOutputReplaced()
{
    const QString out = m_dir->filePath("old.hex");
    // Far longer than the new output, so writing over the start without truncating would leave a
    // tail of x. That letter cannot occur in HEX text, which makes any remainder visible.
    QVERIFY(writeFile(out, QByteArray(100000, 'x')));
    const QString d = dump(0, 0, pattern(64, 4));
    m_strategy->convertBinariesToHexOrSrec({d}, out);
    QVERIFY(!readFile(out).contains('x'));
    QCOMPARE(peerDiff(out, true, {{d, 0}}), QString());
    // Nothing else is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"dump_0_0.bin", "old.hex"}));
}

void TestReadBack::closingLineCountsWhatWasConverted_data()
{
    QTest::addColumn<QString>("out_name");
    QTest::addColumn<QList<int>>("sizes");  // of the dumps, 16 MiB apart in address
    QTest::newRow("hex, dumps across chunks") << "read.hex" << QList<int>{5 * 1048576 / 2, 4096};
    QTest::newRow("srec, dumps across chunks") << "read.srec" << QList<int>{5 * 1048576 / 2, 4096};
    QTest::newRow("hex, no dumps") << "none.hex" << QList<int>{};
    // The empty dump still counts as a dump: the line has to say 2 dumps, 300 bytes.
    QTest::newRow("srec, an empty dump beside one") << "some.srec" << QList<int>{0, 300};
}

// The conversion ends with a debug line giving the dumps, the bytes it read
// from them and the bytes it wrote, in the form the read-back benchmark
// takes its figures from.
void TestReadBack::closingLineCountsWhatWasConverted()
{
    QFETCH(QString, out_name);
    QFETCH(QList<int>, sizes);
    QStringList dumps;
    qint64 dump_bytes = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        // The 16 MiB step keeps the dumps apart, since the largest has 2.5 MiB. A seed of its own
        // gives each dump different data.
        dumps << dump(i, 0x10000000 + quint64(i) * 0x1000000, pattern(sizes[i], 7 + i));
        dump_bytes += sizes[i];
    }
    const QString out = m_dir->filePath(out_name);

    // The list is global and would still hold the lines of the previous row.
    g_debug_lines.clear();
    // Asks for debug messages of the default category, so that an earlier filter does not swallow
    // the line under test.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    m_strategy->convertBinariesToHexOrSrec(dumps, out);
    // Restored before the first check: a failing QVERIFY returns from the function at once and
    // would leave the capture installed for later tests.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // Anchored at both ends, so added or reordered text fails the test. The first row must give 2
    // dumps and 2625536 bytes (2621440 + 4096). The time has to show one decimal but its value is
    // not checked.
    static const QRegularExpression Closing(QStringLiteral(
        "^\\[BaseProgrammingStrategy\\] << convertBinariesToHexOrSrec\\(\\): (\\d+) dumps, (\\d+) bytes, to (\\d+) "
        "bytes in \\d+\\.\\d ms$"));
    // Other debug lines may have been captured as well; exactly one closing line is wanted per
    // conversion.
    const QStringList closing = g_debug_lines.filter(QStringLiteral("<< convertBinariesToHexOrSrec()"));
    QVERIFY2(closing.size() == 1, qPrintable(g_debug_lines.join('\n')));
    const QRegularExpressionMatch m = Closing.match(closing.first());
    QVERIFY2(m.hasMatch(), qPrintable(closing.first()));
    QCOMPARE(m.captured(1).toInt(), sizes.size());
    QCOMPARE(m.captured(2).toLongLong(), dump_bytes);
    // Compared with the size on disk, so the reported figure has to be what reached the finished
    // file.
    QCOMPARE(m.captured(3).toLongLong(), QFileInfo(out).size());
}

void TestReadBack::failureKeepsUsersFile_data()
{
    QTest::addColumn<QString>("bad_dump");  // name in the test folder; "" for none
    // Zero or more is the size of the file to create; -1 creates none, and -2 makes a link whose
    // target opens but fails to read.
    QTest::addColumn<int>("bad_size");
    QTest::addColumn<QString>("out_name");
    QTest::addColumn<QString>("log_line");  // a line the log view must show; "" for none

    // 4294967296 is 2^32, the first address that 32 bits cannot hold.
    QTest::newRow("address beyond 32 bits") << "dump_2_4294967296.bin" << 16 << "user.hex"
                                            << "beyond the 32-bit address space";
    // 2^64 does not even fit a 64-bit integer. It has to be reported as too large, not wrap to 0
    // or pass as a name without an address.
    QTest::newRow("address of twenty digits") << "dump_2_18446744073709551616.bin" << 16 << "user.hex"
                                              << "beyond the 32-bit address space";
    // 4294967280 is 16 bytes below 4 GiB: a dump of 16 bytes would just fit, the 17th byte is the
    // one too many.
    QTest::newRow("dump runs past 4 GiB") << "dump_2_4294967280.bin" << 17 << "user.srec"
                                          << "runs past the 32-bit address space";
    QTest::newRow("name without an address") << "bank2.bin" << 16 << "user.hex" << "";
    QTest::newRow("dump missing") << "dump_2_4096.bin" << -1 << "user.hex" << "";
    // Its bytes cannot be read once the first dump has been written.
    QTest::newRow("dump unreadable half-way") << "dump_2_8192.bin" << -2 << "user.srec" << "";
    // No bad dump here: the input is sound, but a folder already occupies the output path.
    QTest::newRow("output names a folder") << "" << 0 << "folder.hex" << "";
}

// Whatever fails, the read fails with its own message, the user's file is
// as it was and no partial file is left beside it.
void TestReadBack::failureKeepsUsersFile()
{
    QFETCH(QString, bad_dump);
    QFETCH(int, bad_size);
    QFETCH(QString, out_name);
    QFETCH(QString, log_line);

    // A good dump at address 0 comes first in address order, so the later failure can strike when
    // output has already been produced.
    QStringList dumps{dump(0, 0, pattern(4096, 5))};
    if (!bad_dump.isEmpty()) {
        const QString path = m_dir->filePath(bad_dump);
        if (bad_size >= 0)
            QVERIFY(writeFile(path, pattern(bad_size, 6)));
        else if (bad_size == -2)
            QVERIFY(QFile::link("/proc/self/mem", path));
        dumps << path;
    }
    const QString out = m_dir->filePath(out_name);
    const QByteArray users = "the user's own file\n";
    if (out_name == "folder.hex")
        QVERIFY(QDir().mkpath(out));
    else
        QVERIFY(writeFile(out, users));
    // Taken after the set-up, so any difference at the end comes from the conversion. QDir::System
    // also lists entries Qt would otherwise leave out, such as broken links.
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    // Without the flag a conversion that returned normally would skip the catch block and its
    // checks unnoticed.
    bool thrown = false;
    try {
        m_strategy->convertBinariesToHexOrSrec(dumps, out);
    } catch (const Exception& e) {
        thrown = true;
        // The exception is the same for each cause; the particular reason goes to the log, which
        // is checked last.
        QCOMPARE(e.message, QStringLiteral("Read device failed"));
        QCOMPARE(e.code, ErrorCode::OperationFailed);
    }
    QVERIFY(thrown);
    // In the folder row there is no user's file to read back; the listing below shows that the
    // folder is still there.
    if (out_name != "folder.hex")
        QCOMPARE(readFile(out), users);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
    // filter() looks for a substring, so the line may also name the dump or the address.
    if (!log_line.isEmpty())
        QVERIFY2(!logLines().filter(log_line).isEmpty(), qPrintable(logLines().join('\n')));
}

void TestReadBack::flashloader_data()
{
    QTest::addColumn<QString>("loader");  // "@" stands for the test folder
    // Index into a list of two entries: 0 is the default text, 1 the loader of the row.
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("expected");  // "@" as above; "throw" for a failure

    QTest::newRow("default") << "" << 0 << false << "";
    // The default is recognised by its text as well as by its position, so entry 1 sets no
    // variable here.
    QTest::newRow("text Default") << "Default" << 1 << false << "";
    QTest::newRow("existing loader") << "@/loader.elf" << 1 << true << "set QSPI_FLASHLOADER \"@/loader.elf\"";
    // Inside a double-quoted TCL word, brackets run a command and a dollar sign reads a variable,
    // so these and the quotes get a backslash. The blanks need none, as the quotes hold the word
    // together.
    QTest::newRow("path TCL would expand") << "@/[x] $y \"z\".elf" << 1 << true
                                           << "set QSPI_FLASHLOADER \"@/\\[x\\] \\$y \\\"z\\\".elf\"";
    QTest::newRow("loader folder") << "@/loaders" << 1 << true << "set QSPI_FLASHLOADER \"@/loaders\"";
    QTest::newRow("missing loader") << "@/gone.elf" << 1 << false << "throw";
    // The file exists in this row and the next, so only the index can be the cause of the failure.
    QTest::newRow("index past the list") << "@/loader.elf" << 2 << true << "throw";
    QTest::newRow("negative index") << "@/loader.elf" << -1 << true << "throw";
}

void TestReadBack::flashloader()
{
    QFETCH(QString, loader);
    QFETCH(int, index);
    QFETCH(bool, create);
    QFETCH(QString, expected);
    // The folder's path goes into the expected command unescaped, so it must not itself contain
    // characters that TCL treats specially.
    loader.replace("@", m_dir->path());
    expected.replace("@", m_dir->path());
    if (create) {
        if (loader.endsWith("loaders"))
            QVERIFY(QDir().mkpath(loader));
        else
            QVERIFY(writeFile(loader, "elf"));
    }
    // The strategy was built in init() with this same probe, so the parameters set here have to be
    // read when the call is made.
    const QSharedPointer<Target> target = m_probe->getCurrentTarget();
    target->setParam(Target::Param::CustomFlashloaderList, QStringList{Target::defaultFlashloaderText(), loader});
    target->setParam(Target::Param::SelectedFlashloaderIdx, index);

    // A marker that shows whether the call wrote to its output parameter.
    QString path = "unchanged";
    if (expected == "throw") {
        bool thrown = false;
        try {
            m_strategy->getQSPIFlashloaderParam(path);
        } catch (const Exception& e) {
            thrown = true;
            QCOMPARE(e.code, ErrorCode::InvalidInput);
        }
        QVERIFY(thrown);
        QCOMPARE(path, QStringLiteral("unchanged"));
        // One line per failure. Only the missing file, the throwing row with index 1, has its full
        // wording fixed; the index rows need just the prefix.
        QCOMPARE(logLines().size(), 1);
        QVERIFY(logLines()[0].startsWith("Error: "));
        if (index == 1)
            QCOMPARE(logLines()[0], "Error: Flashloader File not found: " + loader);
        return;
    }
    QCOMPARE(m_strategy->getQSPIFlashloaderParam(path), expected);
    // For the default the caller's variable stays untouched. Otherwise it receives the plain path,
    // without the backslashes that the command carries.
    QCOMPARE(path, expected.isEmpty() ? QStringLiteral("unchanged") : loader);
    QVERIFY(logLines().isEmpty());
}

void TestReadBack::qspiConfig_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");  // "line <n>" for a failure naming that line

    const QByteArray a = "1 {addr 0x60000000 size 0x4000000 psize 0x100 esize 0x1000}";
    const QByteArray b = "2 {addr 0x64000000 size 0x800000 psize 0x100 esize 0x1000}";
    // Comments, blank lines and "mode quad", which describes no bank, are passed over. In the
    // result a blank follows each bank and another precedes the closing brace, hence two at the
    // end, and two between the braces when there is no bank.
    QTest::newRow("two banks and comments")
        << QByteArray("# external memory of the board\n" + a + "\n\nmode quad\n" + b + "\n")
        << QString("set XQIF_BANKS { " + a + " " + b + "  }");
    QTest::newRow("no bank") << QByteArray("# nothing configured\n") << "set XQIF_BANKS {  }";
    QTest::newRow("empty file") << QByteArray() << "set XQIF_BANKS {  }";
    // The braces with their leading number are optional, and so is esize. Line ends and
    // surrounding blanks are stripped, while the text in between is passed on unchanged.
    QTest::newRow("CRLF, blanks around, bare form")
        << QByteArray("  addr 0x60000000 size 0x1000 psize 0x100  \r\n\t" + b + "\r\n")
        << QString("set XQIF_BANKS { addr 0x60000000 size 0x1000 psize 0x100 " + b + "  }");
    QTest::newRow("commented-out bank") << QByteArray("# " + a + "\n" + b + "\n")
                                        << QString("set XQIF_BANKS { " + b + "  }");
    QTest::newRow("TCL after a bank")
        << QByteArray(a + "\n1 {addr 0x1 size 0x2 psize 0x3}} ; exec touch /tmp/owned ; {\n") << "line 2";
    QTest::newRow("command substitution in a value")
        << QByteArray("addr 0x1 size 0x2 psize 0x3 esize [exec id]\n") << "line 1";
    // Comment lines count, so the number is the one an editor shows.
    QTest::newRow("open brace") << QByteArray("# x\n# y\n1 {addr 0x1 size 0x2 psize 0x3\n") << "line 3";
    QTest::newRow("value not hexadecimal") << QByteArray("addr 0xZZ size 0x2 psize 0x3\n") << "line 1";
}

void TestReadBack::qspiConfig()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QVERIFY(writeFile(m_dir->filePath("qspi_config.cfg"), content));
    const QDir dir(m_dir->path());
    // The expected commands start with "set ", so the prefix "line " can only mark a failure row.
    if (!expected.startsWith("line ")) {
        QCOMPARE(m_strategy->parseQSPIConfigFileAndGetXQIFBanksParam(dir), expected);
        QVERIFY(logLines().isEmpty());
        return;
    }
    bool thrown = false;
    try {
        m_strategy->parseQSPIConfigFileAndGetXQIFBanksParam(dir);
    } catch (const Exception& e) {
        thrown = true;
        QCOMPARE(e.code, ErrorCode::InvalidInput);
        // The two-argument arg() replaces both places in one pass, so a percent sign in the path
        // could not be taken for a place marker.
        QCOMPARE(e.message,
                 QStringLiteral("Invalid bank description in %1, %2").arg(m_dir->filePath("qspi_config.cfg"), expected));
    }
    QVERIFY(thrown);
    QCOMPARE(logLines().size(), 1);
    QVERIFY(logLines()[0].startsWith("Error: Invalid bank description"));
}

void TestReadBack::qspiConfigMissingOrUnreadable_data()
{
    // A folder with the file's name exists but cannot be opened as a file. Unlike removed
    // permissions, this also works when the tests run as root.
    QTest::addColumn<bool>("as_folder");
    QTest::addColumn<QString>("log_start");
    QTest::addColumn<QString>("status_text");
    QTest::newRow("missing") << false << "Warn : 'qspi_config.cfg' file is not found in the folder: '%1'."
                             << "'qspi_config.cfg' file is not found! Using the default QSPI flash configuration "
                                "for programming.";
    QTest::newRow("unreadable") << true << "Warn : Failed to open 'qspi_config.cfg' in the folder: '%1'."
                                << "Failed to open 'qspi_config.cfg'! Using the default QSPI flash configuration "
                                   "for programming.";
}

void TestReadBack::qspiConfigMissingOrUnreadable()
{
    QFETCH(bool, as_folder);
    QFETCH(QString, log_start);
    QFETCH(QString, status_text);
    if (as_folder)
        QVERIFY(QDir().mkpath(m_dir->filePath("qspi_config.cfg")));
    QSignalSpy status(m_worker, &OocdProxyWorker::statusMessage);
    // Neither case throws; the empty result stands for the default configuration. A readable file
    // without banks is different and gives a command with an empty list.
    QCOMPARE(m_strategy->parseQSPIConfigFileAndGetXQIFBanksParam(QDir(m_dir->path())), QString());
    QCOMPARE(logLines().size(), 1);
    QVERIFY2(logLines()[0].startsWith(log_start.arg(m_dir->path())), qPrintable(logLines()[0]));
    QVERIFY(logLines()[0].endsWith("Using the default QSPI flash configuration for programming."));
    // The user is told once in the status area and once in the log; the status text leaves out the
    // folder's path.
    QCOMPARE(status.size(), 1);
    QCOMPARE(status[0][0].value<StatusType>(), StatusType::Warning);
    QCOMPARE(status[0][1].toString(), status_text);
    QCOMPARE(status[0][2].toInt(), 10000);
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestReadBack)
#include "tst_readback.moc"
