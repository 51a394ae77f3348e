// The connection of the tool to the simulated target: start-up lines, the
// connect of every family, the operations with their progress and status
// lines, protection, failures selected by scenario and the journal. The
// expressions are the ones the tool matches OpenOCD's lines with.

#include "loadercases.h"
#include "oocdharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace OocdTest;

namespace {

// Runs whole sessions against the simulated target. A Session starts OpenOCD, opens telnet and
// keeps the answer to "init_target" in connectLines; the tests then send commands, read the lines
// up to the status or another expected line, and close with shutdown(). Flash contents and
// protection live with the Sim, so they outlast one OpenOCD process, and several tests open a
// second Session on the same Sim to see what was kept. The journal and the full output are mostly
// checked after the shutdown. The helpers below build the programming files and find the dumps
// that a read announces.
const QRegularExpression OocdStartMsgExpr(QStringLiteral("^Open On-Chip Debugger"));
const QRegularExpression TelnetStartedExpr(QStringLiteral("Listening on port \\d{4,5} for telnet connections"));
const QRegularExpression AcceptConnExpr(QStringLiteral("accepting 'telnet' connection on tcp\\/\\d+"));
const QRegularExpression StatusOkExpr(QStringLiteral("^vxp status: OK"));
const QRegularExpression StatusErrorExpr(QStringLiteral("^vxp status: ERROR"));
// Takes the number from a padded field such as "[ 10%]" or "[100%]". The operation's name stands
// in a bracket of its own, which the next expression reads from the same line.
const QRegularExpression ProgressExpr(QStringLiteral("^\\[\\s{0,2}(\\d{1,3})%\\]"));
const QRegularExpression ProgressOperationExpr(QStringLiteral("\\[\\s+(\\w+)\\s+\\]"));
const QRegularExpression ReadBankToBinExpr(QStringLiteral("^\\*\\* Reading bank \\d+, filename (.+\\.bin) \\*\\*"));
// The start address is in the file name in decimal: a name ending in "dump_1_268431360.bin"
// belongs to the bank at 0x0ffff000.
const QRegularExpression ExtractAddressExpr(QStringLiteral("dump_\\d+_(\\d+)\\.bin$"));
const QRegularExpression VTargetExpr(QStringLiteral("^VTarget = (\\d+\\.\\d+) V"));
// Captures number, name, address and size. The lookahead refuses a bank whose driver name begins
// with "virtual", so an alias of another bank is not counted. The address may hold any letters
// after "0x", which badBankLine() relies on, so a match does not promise a number.
const QRegularExpression BankExpr(QStringLiteral(
    "^#(\\d+)\\s:\\s([\\w\\W]+)\\s\\((?!virtual)\\w+\\)\\sat\\s(0x[\\d\\w]+),\\ssize\\s(0x[\\d\\w]+),\\s.+"));
const QRegularExpression BanksDetectedExpr(QStringLiteral("Flash banks detected"));
const QRegularExpression AcquiredExpr(QStringLiteral("^\\*\\*\\sDevice acquired successfully"));
const QRegularExpression ProtectedExpr(QStringLiteral("Warn:\\sChip protection state is PROTECTED"));
const QRegularExpression FamilyExpr(QStringLiteral("^\\*\\*\\sDetected Family:\\s(.+)\\/?.*"));
const QRegularExpression DeviceExpr(QStringLiteral("^\\*\\*\\sDetected Device:\\s(.+)"));
const QRegularExpression UnprotectedExpr(QStringLiteral("^\\*\\* Chip un-protected successfully \\*\\*"));
const QRegularExpression UnprotectFailedExpr(QStringLiteral("^Error: Chip un-protect failed"));
const QRegularExpression ProtectAfterResetExpr(QStringLiteral("Chip protection will take effect after Reset"));
const QRegularExpression TestModeFailedExpr(QStringLiteral("^\\*\\*\\sAcquisition in Test Mode FAILED!"));
// The group takes the rest of the line, so lifeCycle() can compare the state as a whole.
const QRegularExpression LifeCycleExpr(QStringLiteral("^\\*\\*\\sLife Cycle\\s+:\\s(.+)"));
const QRegularExpression DetectedMpnExpr(QStringLiteral("^\\*\\* Detected device PN: (.+)\\sSiliconID"));
const QRegularExpression ErrorBadProbeExpr(QStringLiteral("Please use Tarrik3 probe for reliable operation"));
const QRegularExpression ErrorInvalidAPExpr(QStringLiteral("Error: Invalid TARGET_AP: "));
const QRegularExpression InvalidConfigExpr(QStringLiteral("\\* The detected device does not match the configuration file in use"));
const QRegularExpression InvalidConfigExpr1(QStringLiteral("\\* Flash programming will not work"));
const QRegularExpression InvalidConfigExpr2(QStringLiteral("\\* configuration file, or attach a kit that matches the configuration file"));
const QRegularExpression ErrorLineExpr(QStringLiteral("^Error: "));

QStringList targetConfig(const QString& cfg)
{
    return setVar(QStringLiteral("TARGET_CONFIG"), cfg);
}

QStringList tolva4Line()
{
    // The usual device of the operation tests. Callers may append further "set" pairs to it, as a
    // later value replaces an earlier one.
    return QStringList{QStringLiteral("-c"), QStringLiteral("set RESETTYPE soft")}
           + targetConfig(QStringLiteral("target/tolva4/tolva4mxx.cfg"))
           + QStringList{QStringLiteral("-c"), QStringLiteral("set TOLVA4_USE_ACQUIRE 1")};
}

QString quoted(const QString& path)
{
    return QStringLiteral("\"%1\"").arg(tclQuote(path));
}

// A programming image holding data at address, written from raw bytes by
// objcopy in the given format, or for "elf" linked by ld into an executable
// with its program header, as a firmware build makes it.
QString makeImage(const Sim& sim, const QString& name, const QString& format,
                  const QByteArray& bytes, quint32 address)
{
    // The bytes go to a side file first, which the tools then convert. An empty return value means
    // failure, and a short write counts as one.
    const QString raw = sim.path(name + QStringLiteral(".raw"));
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    f.close();
    const QString out = sim.path(name);
    // A plain binary carries no address, so the parameter has no effect here and the caller places
    // the data with the offset of the command. QFile::copy does not overwrite, hence the removal
    // before it.
    if (format == QLatin1String("binary")) {
        QFile::remove(out);
        return QFile::copy(raw, out) ? out : QString();
    }
    QProcess tool;
    if (format == QLatin1String("elf")) {
        // "-b binary" makes ld take the raw file as one .data section, and "--section-start" puts
        // that section at the wanted address.
        tool.start(QStringLiteral("ld"),
                   {QStringLiteral("-m"), QStringLiteral("elf_i386"), QStringLiteral("-N"), QStringLiteral("-e"),
                    QStringLiteral("0"), QStringLiteral("--section-start=.data=0x%1").arg(address, 0, 16),
                    QStringLiteral("-b"), QStringLiteral("binary"), raw, QStringLiteral("-o"), out});
    } else {
        // Raw input starts at address 0, so shifting all addresses by the given value places the
        // data there in the hex or S-record output.
        tool.start(QStringLiteral("objcopy"),
                   {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"), format,
                    QStringLiteral("--change-addresses"), QString::number(address), raw, out});
    }
    tool.waitForFinished(WaitMs);
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0 ? out : QString();
}

QByteArray pattern(int size, char seed)
{
    QByteArray b(size, '\0');
    // The values climb by 7 and wrap at 256, so neighbouring bytes differ and a shift by a few
    // bytes is noticed. With seed 'a' they begin 97, 104, 111. The sequence repeats after 256
    // bytes.
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

// An ELF executable whose one segment holds two sections, the second
// aligned to 0x100, as a linker lays out code and data: the bytes between
// them are padding (zeros) of the segment. `expected` receives what the
// segment holds.
QString makePaddedElf(const Sim& sim, const QByteArray& first, const QByteArray& second, quint32 address,
                      QByteArray* expected)
{
    // The tools run in the state directory, so the linker script and the arguments can use bare
    // names such as "first.o".
    const auto run = [&sim](const QString& program, const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(sim.stateDir());
        p.start(program, args);
        return p.waitForFinished(WaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const auto object = [&](const QString& name, const QByteArray& bytes) {
        QFile raw(sim.path(name + QStringLiteral(".raw")));
        // The file is closed inside the condition because objcopy reads it next, and bytes still
        // in QFile's buffer would be missing from the object.
        return raw.open(QIODevice::WriteOnly) && raw.write(bytes) == bytes.size() && (raw.close(), true) &&
               run(QStringLiteral("objcopy"), {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                                               QStringLiteral("elf32-i386"), QStringLiteral("-B"),
                                               QStringLiteral("i386"), name + QStringLiteral(".raw"),
                                               name + QStringLiteral(".o")});
    };
    QFile script(sim.path(QStringLiteral("padded.ld")));
    if (!object(QStringLiteral("first"), first) || !object(QStringLiteral("second"), second) ||
        !script.open(QIODevice::WriteOnly))
        return {};
    // The location counter starts at the image address and is rounded up to the next multiple of
    // 0x100 between the sections, which makes the gap.
    script.write(QStringLiteral("SECTIONS { . = 0x%1; .first : { first.o(.data) } . = ALIGN(0x100);"
                                " .second : { second.o(.data) } }\n")
                     .arg(address, 0, 16)
                     .toLatin1());
    script.close();
    const QString out = sim.path(QStringLiteral("padded.elf"));
    if (!run(QStringLiteral("ld"), {QStringLiteral("-m"), QStringLiteral("elf_i386"), QStringLiteral("-N"),
                                    QStringLiteral("-e"), QStringLiteral("0"), QStringLiteral("-T"),
                                    QStringLiteral("padded.ld"), QStringLiteral("first.o"), QStringLiteral("second.o"),
                                    QStringLiteral("-o"), out}))
        return {};
    // Repeats the linker's rounding. With 1000 bytes at 0x3000 the first section ends at 0x33e8,
    // 0xe8 past a boundary, so 24 zeros follow. The outer remainder turns 0x100 into 0 when the
    // end is already aligned.
    const int padding = int((0x100 - (address + quint32(first.size())) % 0x100) % 0x100);
    *expected = first + QByteArray(padding, '\0') + second;
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so comparing it with expected contents fails
    // instead of needing a check of its own.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The dump files a read announced, by start address.
QMap<quint64, QString> dumps(const QStringList& lines)
{
    // The map sorts by address, so its keys can be compared with a fixed list whatever order the
    // banks were read in. Names without an address at the end are left out.
    QMap<quint64, QString> out;
    for (const QString& l : lines) {
        QRegularExpressionMatch m = ReadBankToBinExpr.match(l);
        if (!m.hasMatch())
            continue;
        QRegularExpressionMatch a = ExtractAddressExpr.match(m.captured(1));
        if (a.hasMatch())
            out.insert(a.captured(1).toULongLong(), m.captured(1));
    }
    return out;
}

} // namespace

// The tests share no members. Each makes its own Sim, and with it a fresh device, before it starts
// OpenOCD.
class TestOocdSession : public QObject
{
    Q_OBJECT

private slots:
    void connectFamily_data();
    void connectFamily();
    void badBankLine();
    void operations_data();
    void operations();
    void verifyRanges();
    void operationFailures_data();
    void operationFailures();
    void imageLoader_data();
    void imageLoader();
    void connectFailures_data();
    void connectFailures();
    void startupScenarios_data();
    void startupScenarios();
    void protection();
    void protectionAfterProgram();
    void journalKeepsValuesUnchanged();
    void abortLandsMidOperation();
    void eccReportingAndReset();
    void externalMemory_data();
    void externalMemory();
    void lifeCycle_data();
    void lifeCycle();
    void relativePathsNameFiles();
};

void TestOocdSession::connectFamily_data()
{
    QTest::addColumn<QStringList>("strategy");
    QTest::addColumn<QStringList>("connectExprs");  // must all match the answer to init_target
    QTest::addColumn<QString>("bankCommand");       // sent after the connect, or empty
    QTest::addColumn<int>("banks");                 // bank lines the tool would take
    QTest::addColumn<QString>("volts");

    // The columns carry pattern text, and the test builds the expressions again from it. Banks are
    // not in this list because these families report them on "detect_banks", while the other rows
    // expect them in the answer to the connect.
    const QStringList tolva4{AcquiredExpr.pattern(), FamilyExpr.pattern(), DeviceExpr.pattern()};
    QTest::newRow("tolva4") << tolva4Line() << tolva4 << "detect_banks" << 2 << "3.300";
    // tolva4Line() already names a target and an acquire mode. The pairs after it replace both, so
    // this row connects to selka with mode 2, and it also shows that the voltage set in front is
    // kept.
    QTest::newRow("selka power cycle, voltage")
        << (QStringList{QStringLiteral("-c"), QStringLiteral("set VOLTAGE 1800")} + tolva4Line()
            + QStringList{QStringLiteral("-c"), QStringLiteral("set TOLVA4_USE_ACQUIRE 2")}
            + targetConfig(QStringLiteral("target/selka/selka.cfg")))
        << tolva4 << "detect_banks" << 2 << "1.800";
    QTest::newRow("wrenlo")
        << (QStringList{QStringLiteral("-c"), QStringLiteral("set RESETTYPE xres")}
            + targetConfig(QStringLiteral("target/wrenlo/wrenlo.cfg")))
        << QStringList{DeviceExpr.pattern(), LifeCycleExpr.pattern(), BankExpr.pattern()}
        << QString() << 2 << "3.300";
    QTest::newRow("tamsel") << targetConfig(QStringLiteral("target/tamsel/tamsel.cfg"))
                            << QStringList{BankExpr.pattern()} << QString() << 2 << "3.300";
    // The three banks counted are those BankExpr accepts; the virtual one is printed too but
    // refused by its driver name.
    QTest::newRow("tolva62 skips its virtual bank")
        << (targetConfig(QStringLiteral("tolva62.cfg"))
            + QStringList{QStringLiteral("-c"), QStringLiteral("set ENABLE_EFUSE off"),
                          QStringLiteral("-c"), QStringLiteral("set SFLASH_RESTRICTION 0")})
        << QStringList{BankExpr.pattern()} << QString() << 3 << "3.300";
    QTest::newRow("tolva64 with access port")
        << (targetConfig(QStringLiteral("target/tolva64/tolva64a.cfg"))
            + QStringList{QStringLiteral("-c"), QStringLiteral("set FLASH_RESTRICTION_SIZE 0x8000"),
                          QStringLiteral("-c"), QStringLiteral("set TARGET_AP cm4_ap")})
        << QStringList{BankExpr.pattern()} << QString() << 2 << "3.300";
    // TARGET_CONFIG is not set at all here and the connect still works. Setting it to an empty
    // text is a different case and fails, as connectFailures() shows.
    QTest::newRow("kit without target script")
        << QStringList{QStringLiteral("-c"), QStringLiteral("set RESETTYPE soft")}
        << QStringList{BankExpr.pattern()} << QString() << 1 << "3.300";
}

// The scenario puts one row with an address that is not hexadecimal ahead
// of the device's banks, at the connect and in "detect_banks".
void TestOocdSession::badBankLine()
{
    Sim sim;
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), QStringLiteral("bad_bank_line"));
    Session s(sim);
    CommandLine line;
    line.strategy = targetConfig(QStringLiteral("tolva62.cfg"));
    QVERIFY(s.start(line));
    const QStringList report = s.telnet.command(QStringLiteral("detect_banks"), BanksDetectedExpr);
    // Both reports must have the same rows, since the tool may read its banks from either one.
    for (const QStringList& lines : {s.connectLines, report}) {
        QStringList addresses;
        for (const QString& l : lines) {
            QRegularExpressionMatch m = BankExpr.match(l);
            if (m.hasMatch())
                addresses << m.captured(3);
        }
        // The bad address is expected to come through the expression, in front of the three good
        // ones. It shows itself only when the text is converted to a number.
        QCOMPARE(addresses, (QStringList{"0xZZ000000", "0x10000000", "0x14000000", "0x16000800"}));
    }
    QVERIFY(s.shutdown());
}

void TestOocdSession::connectFamily()
{
    QFETCH(QStringList, strategy);
    QFETCH(QStringList, connectExprs);
    QFETCH(QString, bankCommand);
    QFETCH(int, banks);
    QFETCH(QString, volts);

    Sim sim;
    Session s(sim);
    CommandLine line;
    line.strategy = strategy;
    QVERIFY(s.start(line));

    QVERIFY(StatusOkExpr.match(s.connectLines.last()).hasMatch());
    // The expressions may match in any order and on any line, but the status has to be the last
    // line of the answer.
    for (const QString& expr : connectExprs)
        QVERIFY2(anyMatch(s.connectLines, QRegularExpression(expr)), qPrintable(expr));

    // The count below covers both answers together, so a bank reported at the connect and again by
    // the command would be counted twice.
    QStringList bankLines = s.connectLines;
    if (!bankCommand.isEmpty()) {
        QStringList report = s.telnet.command(bankCommand, BanksDetectedExpr);
        QVERIFY(!report.isEmpty());
        bankLines += report;
    }
    int taken = 0;
    for (const QString& l : bankLines) {
        QRegularExpressionMatch m = BankExpr.match(l);
        if (!m.hasMatch())
            continue;
        ++taken;
        bool okStart = false, okSize = false;
        // Base 16 accepts the "0x" in front. The flags are checked because a failed conversion
        // also gives 0, which would be a valid start address.
        m.captured(3).toULongLong(&okStart, 16);
        QVERIFY(m.captured(4).toULongLong(&okSize, 16) > 0);
        QVERIFY(okStart && okSize);
    }
    QCOMPARE(taken, banks);

    // These commands end without a status line, so quiet() reads up to the prompt instead of
    // waiting for a status.
    QRegularExpressionMatch v = firstMatch(s.telnet.quiet(QStringLiteral("vxp_get_voltage")), VTargetExpr);
    QCOMPARE(v.captured(1), volts);
    QVERIFY(anyMatch(s.telnet.quiet(QStringLiteral("vxp_get_mpn")), DetectedMpnExpr));

    QVERIFY(s.shutdown());
    // Banner first, listening, then the telnet connection accepted.
    const QString out = s.oocd.output();
    // The expression is anchored and is matched against the whole output, so the banner must be
    // the very first text.
    QVERIFY(OocdStartMsgExpr.match(out).hasMatch());
    // What the start-up prints comes after the listening line and before
    // the telnet connection is accepted: the window the tool watches.
    const int listening = TelnetStartedExpr.match(out).capturedStart();
    // Three positions in the one output text are compared. An absent text gives -1, and each of
    // the conditions then fails.
    const int ready = out.indexOf(QLatin1String("Info : vxp_sim: "));
    QVERIFY(listening >= 0 && ready > listening);
    QVERIFY(ready < AcceptConnExpr.match(out).capturedStart());

    QList<QStringList> cmds = sim.journalCommands();
    QVERIFY(cmds.contains(QStringList{QStringLiteral("init_target")}));
    QCOMPARE(cmds.last(), QStringList{QStringLiteral("shutdown")});
}

void TestOocdSession::operations_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<quint32>("address");  // of the image's data
    QTest::addColumn<qulonglong>("offset");  // passed with the command

    QTest::newRow("intel hex") << "ihex" << 0x1000u << 0ull;
    QTest::newRow("s-record") << "srec" << 0x20000u << 0ull;
    QTest::newRow("elf") << "elf" << 0x3000u << 0ull;
    // Address and offset add up, so this image belongs at 0xb000. The offset goes to the device as
    // decimal text, here "32768".
    QTest::newRow("elf with padding inside its segment") << "elf-padded" << 0x3000u << 0x8000ull;
    QTest::newRow("binary at an offset") << "binary" << 0u << 0x10000ull;
}

// Program stores the image's bytes, verify compares them, read writes every
// bank as a dump, erase clears the flash so that verify then fails.
void TestOocdSession::operations()
{
    QFETCH(QString, format);
    QFETCH(quint32, address);
    QFETCH(qulonglong, offset);

    Sim sim;
    QByteArray bytes = pattern(3000, 'a');
    // The padded file holds more than was passed in: the call rewrites bytes to the 1000 first
    // bytes, 24 zeros and the 2000 others, 3024 in all. The later comparison with the flash
    // therefore covers the padding too. The two parts are copies made before the call, so
    // overwriting bytes is harmless.
    const QString image = format == QLatin1String("elf-padded")
                              ? makePaddedElf(sim, bytes.left(1000), bytes.mid(1000), address, &bytes)
                              : makeImage(sim, QStringLiteral("image.") + format, format, bytes, address);
    QVERIFY(!image.isEmpty());
    const quint64 at = address + offset;

    Session s(sim);
    CommandLine line;
    line.strategy = tolva4Line();
    QVERIFY(s.start(line));

    const QString args = QStringLiteral(" %1 \"%2\"").arg(quoted(image)).arg(offset);
    QStringList prog = s.telnet.command(QStringLiteral("program_device") + args, statusExpr());
    // value() gives an empty string for an empty answer, where last() would stop the program, so a
    // timeout is reported with the lines received.
    QVERIFY2(StatusOkExpr.match(prog.value(prog.size() - 1)).hasMatch(), qPrintable(prog.join('\n')));
    QList<int> percents;
    for (const QString& l : prog) {
        QRegularExpressionMatch m = ProgressExpr.match(l);
        if (m.hasMatch()) {
            percents << m.captured(1).toInt();
            QCOMPARE(ProgressOperationExpr.match(l).captured(1), QStringLiteral("Programming"));
        }
    }
    // At least a first and a last step must be reported, from 0 to 100. A lone line with 100 would
    // not show progress.
    QVERIFY(percents.size() >= 2);
    QCOMPARE(percents.first(), 0);
    QCOMPARE(percents.last(), 100);

    QStringList ver = s.telnet.command(QStringLiteral("verify_device") + args, statusExpr());
    QVERIFY(StatusOkExpr.match(ver.last()).hasMatch());
    QCOMPARE(ProgressOperationExpr.match(ver.filter(ProgressExpr).value(0)).captured(1), QStringLiteral("Verifying"));

    const QString dumpDir = sim.path(QStringLiteral("dumps"));
    QVERIFY(QDir().mkpath(dumpDir));
    QStringList read = s.telnet.command(QStringLiteral("read_device %1").arg(quoted(dumpDir)), statusExpr());
    QVERIFY(StatusOkExpr.match(read.last()).hasMatch());
    QMap<quint64, QString> files = dumps(read);
    // These are the two banks of the tolva4 device: main flash at 0 with 0x40000 bytes and a
    // second bank at 0x0ffff000 with 0x800 bytes.
    QCOMPARE(files.keys(), (QList<quint64>{0x0, 0x0ffff000}));
    const QByteArray main = readFile(files.value(0));
    QCOMPARE(main.size(), 0x40000);
    QCOMPARE(QFileInfo(files.value(0)).absolutePath(), dumpDir);
    QCOMPARE(main.mid(int(at), bytes.size()), bytes);
    // Erased flash reads as 0xff. The 16 bytes in front of the image show that programming did not
    // start too early; the lowest start among the rows is 0x1000, so the position cannot become
    // negative.
    QCOMPARE(main.mid(int(at) - 16, 16), QByteArray(16, '\xff'));
    QCOMPARE(readFile(files.value(0x0ffff000)), QByteArray(0x800, '\xff'));

    QStringList erase = s.telnet.command(QStringLiteral("erase_device"), statusExpr());
    QVERIFY(StatusOkExpr.match(erase.last()).hasMatch());
    QVERIFY(anyMatch(erase, QRegularExpression(QStringLiteral("\\[\\s+Erasing\\s+\\]"))));
    // The same command passed before the erase, so the failure now can only come from the changed
    // flash.
    ver = s.telnet.command(QStringLiteral("verify_device") + args, statusExpr());
    QVERIFY(StatusErrorExpr.match(ver.last()).hasMatch());
    QVERIFY(anyMatch(ver, ErrorLineExpr));
    QVERIFY(s.shutdown());
}

// Verify compares only what the ranges hold once ranges are given.
void TestOocdSession::verifyRanges()
{
    Sim sim;
    const QByteArray bytes = pattern(512, 'x');
    const QString programmed = makeImage(sim, QStringLiteral("a.hex"), QStringLiteral("ihex"), bytes, 0x1000);
    // The same data, plus bytes for the supervisory bank that were never programmed.
    const QString extra = makeImage(sim, QStringLiteral("b.hex"), QStringLiteral("ihex"), pattern(64, 'q'), 0x0ffff000);
    QVERIFY(!programmed.isEmpty() && !extra.isEmpty());
    const QString both = sim.path(QStringLiteral("both.hex"));
    QProcess cat;
    // srec_cat merges the two files into one hex file that covers both banks, although only the
    // first part is going to be programmed.
    cat.start(QStringLiteral("srec_cat"), {programmed, QStringLiteral("-intel"), extra, QStringLiteral("-intel"),
                                           QStringLiteral("-o"), both, QStringLiteral("-intel")});
    QVERIFY(cat.waitForFinished(WaitMs) && cat.exitCode() == 0);

    Session s(sim);
    CommandLine line;
    line.strategy = tolva4Line();
    QVERIFY(s.start(line));
    QVERIFY(StatusOkExpr.match(s.telnet.command(QStringLiteral("program_device %1 \"0\"").arg(quoted(programmed)),
                                                statusExpr()).last()).hasMatch());

    const QString verify = QStringLiteral("verify_device %1 \"0\"").arg(quoted(both));
    // With no ranges set the whole file is compared, and the unprogrammed bytes at 0x0ffff000
    // differ.
    QVERIFY(StatusErrorExpr.match(s.telnet.command(verify, statusExpr()).last()).hasMatch());
    s.telnet.quiet(QStringLiteral("clear_verify_ranges [target current]"));
    // The range covers the main bank, 262144 being 0x40000. The differing bytes lie outside it, so
    // the same file now verifies.
    s.telnet.quiet(QStringLiteral("add_verify_range [target current] 0x00000000 262144"));
    QVERIFY(StatusOkExpr.match(s.telnet.command(verify, statusExpr()).last()).hasMatch());
    // Ranges add up: with the second bank included again the difference counts once more.
    s.telnet.quiet(QStringLiteral("add_verify_range [target current] 0x0ffff000 2048"));
    QVERIFY(StatusErrorExpr.match(s.telnet.command(verify, statusExpr()).last()).hasMatch());
    // After clearing, the second bank is the only range left. The failure shows that it is judged
    // by itself and not together with the matching main bank.
    s.telnet.quiet(QStringLiteral("clear_verify_ranges [target current]"));
    s.telnet.quiet(QStringLiteral("add_verify_range [target current] 0x0ffff000 2048"));
    QVERIFY(StatusErrorExpr.match(s.telnet.command(verify, statusExpr()).last()).hasMatch());
    QVERIFY(s.shutdown());

    // "[target current]" reaches the script as the target's name.
    const QList<QStringList> cmds = sim.journalCommands();
    QVERIFY(cmds.contains(QStringList{QStringLiteral("add_verify_range"), QStringLiteral("vxp.cpu"),
                                      QStringLiteral("0x00000000"), QStringLiteral("262144")}));
}

void TestOocdSession::operationFailures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("command");  // %1: an image in flash, %2: the dump directory

    // The texts are templates that the test fills in later, since the image and the directory
    // exist only once its Sim does.
    QTest::newRow("operation_error program") << "operation_error" << "program_device %1 \"0\"";
    QTest::newRow("program_error") << "program_error" << "program_device %1 \"0\"";
    QTest::newRow("erase_error") << "erase_error" << "erase_device";
    QTest::newRow("verify_error") << "verify_error" << "verify_device %1 \"0\"";
    QTest::newRow("read_error") << "read_error" << "read_device %2";
    QTest::newRow("missing file") << "" << "program_device \"/nonexistent/image.hex\" \"0\"";
    // The offset is 0x60000000. With the image's own 0x100 the data lands far outside both banks
    // of this device.
    QTest::newRow("outside the flash") << "" << "program_device %1 \"1610612736\"";
    QTest::newRow("missing dump directory") << "" << "read_device \"/nonexistent/dir\"";
}

// A failing operation ends with an error line and the ERROR status, and the
// session goes on.
void TestOocdSession::operationFailures()
{
    QFETCH(QString, scenario);
    QFETCH(QString, command);

    Sim sim;
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), scenario);
    const QString image = makeImage(sim, QStringLiteral("i.hex"), QStringLiteral("ihex"), pattern(256, 'k'), 0x100);
    Session s(sim);
    CommandLine line;
    line.strategy = tolva4Line();
    QVERIFY(s.start(line));

    // replace() changes the string in place and returns it, so both placeholders are filled in one
    // statement. A row without placeholders stays as it is.
    command.replace(QLatin1String("%1"), quoted(image)).replace(QLatin1String("%2"), quoted(sim.stateDir()));
    QStringList got = s.telnet.command(command, statusExpr());
    QVERIFY2(StatusErrorExpr.match(got.value(got.size() - 1)).hasMatch(), qPrintable(got.join('\n')));
    QVERIFY(anyMatch(got, ErrorLineExpr));
    // An unrelated command after the failure must still get its answer, which shows that the
    // session was not closed or left waiting.
    QVERIFY(anyMatch(s.telnet.quiet(QStringLiteral("vxp_get_mpn")), DetectedMpnExpr));
    QVERIFY(s.shutdown());
}

void TestOocdSession::imageLoader_data()
{
    QTest::addColumn<LoaderFile>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal");
    // An empty refusal marks a file that has to be accepted; otherwise it is the text expected
    // after "Error: ".
    for (const LoaderCase& c : loaderCases())
        QTest::newRow(c.row) << c.file << c.fileName << c.refusal;
}

// The device judges a programming file as OpenOCD's loader does: a file it
// refuses fails program and verify with its words and leaves the flash as it
// was; a well-formed file of the same data programs, verifies and reads
// back byte for byte.
void TestOocdSession::imageLoader()
{
    QFETCH(LoaderFile, file);
    QFETCH(QString, name);
    QFETCH(QString, refusal);

    Sim sim;
    const QByteArray bytes = pattern(0x4000, 'L');
    const QString image = sim.path(name);
    // The helper returns an error text and an empty one on success, the reverse of makeImage(),
    // where empty means failure.
    const QString made = writeLoaderFile(file, bytes, 0, image);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    Session s(sim);
    CommandLine line;
    line.strategy = tolva4Line();
    QVERIFY(s.start(line));
    const QString dumpDir = sim.path(QStringLiteral("dumps"));
    QVERIFY(QDir().mkpath(dumpDir));
    // Reads the device and returns the main bank, or nothing when the read failed. Every call uses
    // the same directory, so its result has to be kept if it is needed later.
    const auto device = [&]() {
        QStringList read = s.telnet.command(QStringLiteral("read_device %1").arg(quoted(dumpDir)), statusExpr());
        return StatusOkExpr.match(read.value(read.size() - 1)).hasMatch() ? readFile(dumps(read).value(0))
                                                                          : QByteArray();
    };
    const QByteArray before = device();
    // The size is checked because two failed reads would both be empty, and the comparison with
    // the state before would then pass for nothing.
    QCOMPARE(before.size(), 0x40000);

    const QString args = QStringLiteral(" %1 \"0\"").arg(quoted(image));
    const QStringList prog = s.telnet.command(QStringLiteral("program_device") + args, statusExpr());
    // Verify is sent also after a refused program, because both commands must reject the file with
    // the same words.
    const QStringList ver = s.telnet.command(QStringLiteral("verify_device") + args, statusExpr());
    if (refusal.isEmpty()) {
        QVERIFY2(StatusOkExpr.match(prog.value(prog.size() - 1)).hasMatch(), qPrintable(prog.join('\n')));
        QVERIFY2(StatusOkExpr.match(ver.value(ver.size() - 1)).hasMatch(), qPrintable(ver.join('\n')));
        QCOMPARE(device().left(bytes.size()), bytes);
    } else {
        // The refusal is plain text and is escaped, so brackets or dots in it are not read as part
        // of the expression.
        const QRegularExpression said(QStringLiteral("^Error: ") + QRegularExpression::escape(refusal));
        for (const QStringList& answer : {prog, ver}) {
            QVERIFY2(StatusErrorExpr.match(answer.value(answer.size() - 1)).hasMatch(), qPrintable(answer.join('\n')));
            QVERIFY2(anyMatch(answer, said), qPrintable(answer.join('\n')));
        }
        // Comparing the whole main bank catches a file of which the good part was written before
        // the bad part was found.
        QVERIFY2(device() == before, "the flash holds what it held before the refused file");
    }
    QVERIFY(s.shutdown());
}

void TestOocdSession::connectFailures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("strategy");
    QTest::addColumn<QString>("expect");  // a line before the ERROR status
    QTest::addColumn<QString>("absent");  // a line that must not come

    QTest::newRow("connect_error") << "connect_error" << tolva4Line() << ErrorLineExpr.pattern()
                                   << AcquiredExpr.pattern();
    QTest::newRow("acquire_error") << "acquire_error" << tolva4Line() << ErrorLineExpr.pattern()
                                   << AcquiredExpr.pattern();
    // The device line must be absent, as the failed acquisition comes before the device is
    // identified.
    QTest::newRow("test_mode_error") << "test_mode_error" << targetConfig(QStringLiteral("target/wrenlo/wrenlo.cfg"))
                                     << TestModeFailedExpr.pattern() << DeviceExpr.pattern();
    QTest::newRow("empty target configuration") << "" << targetConfig(QString()) << ErrorLineExpr.pattern()
                                                << BankExpr.pattern();
    // The target script itself is valid and connects in other tests, so the failure comes from the
    // flash loader that does not exist.
    QTest::newRow("missing flash loader")
        << "" << (targetConfig(QStringLiteral("target/wrenlo/wrenlo.cfg"))
                  + setVar(QStringLiteral("QSPI_FLASHLOADER"), QStringLiteral("/nonexistent/loader.elf")))
        << ErrorLineExpr.pattern() << BankExpr.pattern();
}

void TestOocdSession::connectFailures()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, strategy);
    QFETCH(QString, expect);
    QFETCH(QString, absent);

    Sim sim;
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), scenario);
    Session s(sim);
    CommandLine line;
    line.strategy = strategy;
    // start() succeeds even though the target refuses: it needs an answer to "init_target", and
    // the answer may be an error. The telnet session stays open, so the shutdown at the end has to
    // work as well.
    QVERIFY(s.start(line));
    QVERIFY(StatusErrorExpr.match(s.connectLines.last()).hasMatch());
    QVERIFY(anyMatch(s.connectLines, QRegularExpression(expect)));
    QVERIFY(!anyMatch(s.connectLines, QRegularExpression(absent)));
    QVERIFY(s.shutdown());
}

void TestOocdSession::startupScenarios_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("strategy");
    QTest::addColumn<QStringList>("exprs");  // all printed after the listening line
    QTest::addColumn<bool>("failed");        // non-zero exit code

    QTest::newRow("wrong_probe") << "wrong_probe" << tolva4Line() << QStringList{ErrorBadProbeExpr.pattern()} << true;
    QTest::newRow("invalid_ap") << "invalid_ap" << targetConfig(QStringLiteral("target/tolva64/tolva64a.cfg"))
                                << QStringList{ErrorInvalidAPExpr.pattern()} << true;
    // No scenario is set. The refusal comes from the value itself, and the pattern is extended by
    // the name so that the message must repeat it.
    QTest::newRow("access port unknown to the die")
        << "" << (targetConfig(QStringLiteral("target/tolva64/tolva64a.cfg"))
                  + QStringList{QStringLiteral("-c"), QStringLiteral("set TARGET_AP cm7_ap")})
        << QStringList{ErrorInvalidAPExpr.pattern() + QStringLiteral("cm7_ap")} << true;
    // The warning about a wrong configuration takes three lines, and OpenOCD still ends with code
    // 0, so the text is the only sign of it.
    QTest::newRow("invalid_config") << "invalid_config" << targetConfig(QStringLiteral("tolva62.cfg"))
                                    << QStringList{InvalidConfigExpr.pattern(), InvalidConfigExpr1.pattern(),
                                                   InvalidConfigExpr2.pattern()}
                                    << false;
    QTest::newRow("exit_error") << "exit_error" << tolva4Line() << QStringList{ErrorLineExpr.pattern()} << true;
    QTest::newRow("silent_exit") << "silent_exit" << tolva4Line() << QStringList{} << false;
}

// What OpenOCD prints while it starts, in the order the tool's start-up
// watch needs it, and how it ends without any telnet session.
void TestOocdSession::startupScenarios()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, strategy);
    QFETCH(QStringList, exprs);
    QFETCH(bool, failed);

    Sim sim;
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), scenario);
    // A bare process is used instead of a Session, because OpenOCD ends by itself here and there
    // would be nothing for a telnet client to talk to.
    OocdProcess oocd(sim);
    CommandLine line;
    line.strategy = strategy;
    line.telnetPort = freePort();
    QVERIFY(oocd.start(line.connect()));
    QVERIFY(oocd.waitForExit());
    QCOMPARE(oocd.exitCode() != 0, failed);

    const QString out = oocd.output();
    QVERIFY(OocdStartMsgExpr.match(out).hasMatch());
    const QRegularExpressionMatch listening = TelnetStartedExpr.match(out);
    QVERIFY(listening.hasMatch());
    // Only the text behind the listening message is searched, so an expected line that came
    // earlier does not count.
    const QString after = out.mid(listening.capturedEnd());
    const QStringList lines = after.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& expr : exprs)
        QVERIFY2(anyMatch(lines, QRegularExpression(expr)), qPrintable(expr + "\n" + after));
    // OpenOCD's own note about the shutdown is allowed, and nothing else may follow the listening
    // line. The row has no expressions, so without this check the silence would go untested.
    if (scenario == QLatin1String("silent_exit"))
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^(?!shutdown command invoked)"))), QStringList());
    QVERIFY(!AcceptConnExpr.match(out).hasMatch());
}

// The chip's protection holds across OpenOCD restarts until un-protected;
// an un-protect that fails leaves it protected.
void TestOocdSession::protection()
{
    Sim sim;
    // Several scenarios are joined with a comma. The state directory stays the same for all three
    // sessions; only this variable changes between them.
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), QStringLiteral("protected,unprotect_error"));
    const QString image = makeImage(sim, QStringLiteral("p.hex"), QStringLiteral("ihex"), pattern(64, 'p'), 0);
    CommandLine line;
    line.strategy = tolva4Line();
    {
        // The block ends the Session before the next one is made, so two OpenOCD processes do not
        // work on one state directory at the same time.
        Session s(sim);
        QVERIFY(s.start(line));
        QVERIFY(anyMatch(s.connectLines, ProtectedExpr));
        // A protected chip still connects with status OK. The warning is what tells it apart, and
        // the refusal comes with the first program.
        QVERIFY(StatusOkExpr.match(s.connectLines.last()).hasMatch());
        QStringList prog = s.telnet.command(QStringLiteral("program_device %1 \"0\"").arg(quoted(image)), statusExpr());
        QVERIFY(StatusErrorExpr.match(prog.last()).hasMatch());
        // The failure line is both what ends the wait and what is looked for; if it does not come
        // the list lacks it and the test fails.
        QVERIFY(anyMatch(s.telnet.command(QStringLiteral("unprotect_target"), UnprotectFailedExpr), UnprotectFailedExpr));
        QVERIFY(s.shutdown());
    }
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), QStringLiteral("protected"));
    {
        Session s(sim);
        QVERIFY(s.start(line));
        QVERIFY(anyMatch(s.connectLines, ProtectedExpr));
        // The lines returned end with the success message, so a list that is not empty means the
        // message came.
        QVERIFY(!s.telnet.command(QStringLiteral("unprotect_target"), UnprotectedExpr).isEmpty());
        QVERIFY(s.shutdown());
    }
    {
        Session s(sim);
        QVERIFY(s.start(line));
        // The scenario still says "protected", yet the chip is open: the un-protect was stored in
        // the state directory and outweighs the scenario.
        QVERIFY(!anyMatch(s.connectLines, ProtectedExpr));
        QStringList prog = s.telnet.command(QStringLiteral("program_device %1 \"0\"").arg(quoted(image)), statusExpr());
        QVERIFY(StatusOkExpr.match(prog.last()).hasMatch());
        QVERIFY(s.shutdown());
    }
}

// A program that turns protection on says so before its status, and the
// next connection finds the chip protected.
void TestOocdSession::protectionAfterProgram()
{
    Sim sim;
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), QStringLiteral("protect_on_program"));
    const QString image = makeImage(sim, QStringLiteral("p.hex"), QStringLiteral("ihex"), pattern(64, 'p'), 0);
    CommandLine line;
    line.strategy = tolva4Line();
    {
        Session s(sim);
        QVERIFY(s.start(line));
        QVERIFY(!anyMatch(s.connectLines, ProtectedExpr));
        QStringList prog = s.telnet.command(QStringLiteral("program_device %1 \"0\"").arg(quoted(image)), statusExpr());
        QVERIFY(StatusOkExpr.match(prog.last()).hasMatch());
        // The collected lines end at the status, so finding the message among them proves that it
        // came first.
        QVERIFY(anyMatch(prog, ProtectAfterResetExpr));
        QVERIFY(s.shutdown());
    }
    Session s(sim);
    QVERIFY(s.start(line));
    // Protection was announced for after the reset, and here the second connection finds it
    // without any further command.
    QVERIFY(anyMatch(s.connectLines, ProtectedExpr));
    QVERIFY(s.shutdown());
}

// Quoted values with every character the quoting protects, and CR/LF, reach
// the scripts unchanged and land in the journal one item a line.
void TestOocdSession::journalKeepsValuesUnchanged()
{
    Sim sim;
    const QString serial = QStringLiteral("S\\N \"1\" $x [y]\r\nz");
    const QString dir = sim.path(QStringLiteral("a [b] $c \"d\" \\e"));
    QVERIFY(QDir().mkpath(dir));
    // The name includes the folder just made, so the side file and the image both land in it and
    // the tools have to cope with the same characters.
    const QString image = makeImage(sim, QStringLiteral("a [b] $c \"d\" \\e/img.srec"), QStringLiteral("srec"),
                                    pattern(100, '0'), 0x2000);
    QVERIFY(!image.isEmpty());

    Session s(sim);
    CommandLine line;
    line.serial = serial;
    line.transport = QStringLiteral("jtag");
    line.strategy = tolva4Line();
    QVERIFY(s.start(line));
    // The offset 8192 is added to the image's own 0x2000, which places the data at 0x4000, inside
    // the main bank.
    QStringList prog = s.telnet.command(QStringLiteral("program_device %1 \"8192\"").arg(quoted(image)), statusExpr());
    QVERIFY(StatusOkExpr.match(prog.last()).hasMatch());
    // An unknown command is answered with an error and does not end the session. It is journaled
    // as well, with its quoted argument as one field.
    QVERIFY(anyMatch(s.telnet.quiet(QStringLiteral("no_such_command \"a b\"")),
                     QRegularExpression(QStringLiteral("^invalid command name \"no_such_command\""))));
    // Taken now because QProcess reports 0 once the process has ended.
    const qint64 pid = s.oocd.pid();
    QVERIFY(s.shutdown());

    QCOMPARE(sim.journalVar(QStringLiteral("SERIAL_NUM")), serial);
    QCOMPARE(sim.journalVar(QStringLiteral("APP_PATH")), appDir());
    QCOMPARE(sim.journalVar(QStringLiteral("TRANSPORT")), QStringLiteral("jtag"));
    QCOMPARE(sim.journalVar(QStringLiteral("TOLVA4_USE_ACQUIRE")), QStringLiteral("1"));
    QVERIFY(sim.journalCommands().contains(QStringList{QStringLiteral("program_device"), image, QStringLiteral("8192")}));
    QVERIFY(sim.journalCommands().contains(QStringList{QStringLiteral("no_such_command"), QStringLiteral("a b")}));

    QFile raw(sim.path(QStringLiteral("journal.txt")));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // Line feeds separate the entries, so the CR and LF in the serial number have to be written in
    // escaped form. A raw CR here would mean that values can break the line format.
    for (const QByteArray& l : raw.readAll().split('\n'))
        QVERIFY(!l.contains('\r'));
    const QList<JournalEntry> entries = sim.journal();
    // The journal begins with the pid of the process that writes it. It equals the pid the test
    // started, so the wrapper did not put a second process in between.
    QCOMPARE(entries.first().value(0), QStringLiteral("run"));
    QCOMPARE(entries.first().value(1).toLongLong(), pid);
}

// Operations are paced, so an abort (OpenOCD killed) lands in the middle:
// no status line came, and the image never reached the flash.
void TestOocdSession::abortLandsMidOperation()
{
    Sim sim;
    // Slow steps leave time between the 10% line and the status, so the kill arrives while the
    // operation is still running.
    sim.set(QStringLiteral("VXP_SIM_STEP_MS"), QStringLiteral("400"));
    sim.set(QStringLiteral("VXP_SIM_STEPS"), QStringLiteral("10"));
    const QString image = makeImage(sim, QStringLiteral("a.hex"), QStringLiteral("ihex"), pattern(128, 'a'), 0x800);
    const QString verify = QStringLiteral("verify_device %1 \"0\"").arg(quoted(image));
    CommandLine line;
    line.strategy = tolva4Line();
    {
        Session s(sim);
        QVERIFY(s.start(line));
        // The wait ends at the 10% line instead of the status, and the process is killed straight
        // after it.
        QStringList got = s.telnet.command(QStringLiteral("program_device %1 \"0\"").arg(quoted(image)),
                                           QRegularExpression(QStringLiteral("^\\[\\s*10%\\]")));
        QVERIFY(!got.isEmpty());
        s.oocd.kill();
        QVERIFY(!anyMatch(got, statusExpr()));
    }
    // The step time is lowered before the next Session is made, so the verify that follows does
    // not take as long as the program would have.
    sim.set(QStringLiteral("VXP_SIM_STEP_MS"), QStringLiteral("5"));
    Session s(sim);
    QVERIFY(s.start(line));
    // Verify is expected to fail: had the image been stored before the kill, it would match.
    QVERIFY(StatusErrorExpr.match(s.telnet.command(verify, statusExpr()).last()).hasMatch());
    QVERIFY(s.shutdown());
}

// The ECC switches and the reset are accepted and run in the order sent.
void TestOocdSession::eccReportingAndReset()
{
    Sim sim;
    Session s(sim);
    CommandLine line;
    line.strategy = targetConfig(QStringLiteral("target/rudix/rudix.cfg"));
    QVERIFY(s.start(line));
    const QString dir = sim.path(QStringLiteral("d"));
    QVERIFY(QDir().mkpath(dir));
    // Five commands go out in one piece, so OpenOCD receives later ones while it still works on
    // the read. They must wait their turn and not overtake it.
    s.telnet.send(QStringLiteral("tolva4 ecc_error_reporting on\nread_device %1\ntolva4 ecc_error_reporting off\n"
                                 "dorvik ecc_error_reporting on\nreset run")
                      .arg(quoted(dir)));
    // The read is the one command among the five that reports a status, so collecting stops there
    // and the last three may still be running.
    QStringList got = s.telnet.collect(statusExpr());
    QVERIFY(StatusOkExpr.match(got.last()).hasMatch());
    QVERIFY(!anyMatch(got, ErrorLineExpr));
    // Sent on the same connection behind the others, so its entry in the journal has to come after
    // theirs.
    s.telnet.quiet(QStringLiteral("vxp_led_control 2"));
    QVERIFY(s.shutdown());

    QList<QStringList> cmds = sim.journalCommands();
    const int read = cmds.indexOf(QStringList{QStringLiteral("read_device"), dir});
    // Greater than 0, not just found, because the comparison below starts one entry before the
    // read.
    QVERIFY(read > 0);
    QCOMPARE(cmds.mid(read - 1, 6),
             (QList<QStringList>{{"tolva4", "ecc_error_reporting", "on"},
                                 {"read_device", dir},
                                 {"tolva4", "ecc_error_reporting", "off"},
                                 {"dorvik", "ecc_error_reporting", "on"},
                                 {"reset", "run"},
                                 {"vxp_led_control", "2"}}));
}

void TestOocdSession::externalMemory_data()
{
    QTest::addColumn<QStringList>("strategy");
    QTest::addColumn<quint64>("start");
    QTest::addColumn<int>("size");

    // The device's own external memory: the 64 MiB a full read produces.
    QTest::newRow("tolva62 external memory")
        << targetConfig(QStringLiteral("tolva62_xqif.cfg")) << quint64(0x60000000) << 0x4000000;
    QTest::newRow("banks named on the command line")
        << (targetConfig(QStringLiteral("target/dorvik/pindor1.cfg"))
            + QStringList{QStringLiteral("-c"),
                          QStringLiteral("set XQIF_BANKS { 1 {addr 0x70000000 size 0x10000 psize 0x100 esize 0x40000} }")})
        << quint64(0x70000000) << 0x10000;
}

void TestOocdSession::externalMemory()
{
    QFETCH(QStringList, strategy);
    QFETCH(quint64, start);
    QFETCH(int, size);

    Sim sim;
    Session s(sim);
    CommandLine line;
    line.strategy = strategy;
    QVERIFY(s.start(line));
    bool reported = false;
    for (const QString& l : s.connectLines) {
        QRegularExpressionMatch m = BankExpr.match(l);
        // Start and size must match on the same line; two different banks that have one value each
        // do not count.
        reported |= m.hasMatch() && m.captured(3).toULongLong(nullptr, 16) == start
                    && m.captured(4).toULongLong(nullptr, 16) == quint64(size);
    }
    QVERIFY(reported);

    // The data sits 0x100 past the start of the bank, so a dump that confused bank offset and
    // address would not show it there.
    const QString image = makeImage(sim, QStringLiteral("x.srec"), QStringLiteral("srec"), pattern(64, 'e'),
                                    quint32(start + 0x100));
    QVERIFY(StatusOkExpr.match(s.telnet.command(QStringLiteral("program_device %1 \"0\"").arg(quoted(image)),
                                                statusExpr()).last()).hasMatch());
    const QString dir = sim.path(QStringLiteral("dumps"));
    QVERIFY(QDir().mkpath(dir));
    QStringList read = s.telnet.command(QStringLiteral("read_device %1").arg(quoted(dir)), statusExpr());
    QVERIFY(StatusOkExpr.match(read.last()).hasMatch());
    const QString dump = dumps(read).value(start);
    QVERIFY(!dump.isEmpty());
    // The size is taken from the file system and only 64 bytes are read below, so the 64 MiB dump
    // is not loaded into memory.
    QCOMPARE(QFileInfo(dump).size(), qint64(size));
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.seek(0x100));
    QCOMPARE(f.read(64), pattern(64, 'e'));
    f.close();
    QVERIFY(s.shutdown());
}

void TestOocdSession::lifeCycle_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("secure") << "SECURE";
    QTest::newRow("normal, no secure") << "NORMAL_NO_SECURE";
}

// The tool compares the whole rest of the life-cycle line exactly.
void TestOocdSession::lifeCycle()
{
    QFETCH(QString, value);
    Sim sim;
    sim.set(QStringLiteral("VXP_SIM_LIFE_CYCLE"), value);
    Session s(sim);
    CommandLine line;
    line.strategy = targetConfig(QStringLiteral("target/wrenlo/wrenlo.cfg"));
    QVERIFY(s.start(line));
    // One state's name is contained in the other, "SECURE" in "NORMAL_NO_SECURE", so a search for
    // part of the text could not tell them apart.
    QCOMPARE(firstMatch(s.connectLines, LifeCycleExpr).captured(1), value);
    QVERIFY(s.shutdown());
}

// Relative names whose first character the scripts' exec would otherwise
// read as a redirection still name the files (OpenOCD runs in the state
// directory here).
void TestOocdSession::relativePathsNameFiles()
{
    Sim sim;
    const QByteArray bytes = pattern(200, 'r');
    // The file is made through its full path, but the command below names it relative to OpenOCD's
    // working directory.
    QVERIFY(!makeImage(sim, QStringLiteral(">img.hex"), QStringLiteral("ihex"), bytes, 0x400).isEmpty());
    QVERIFY(QDir().mkpath(sim.path(QStringLiteral("|dumps"))));
    Session s(sim);
    CommandLine line;
    line.strategy = tolva4Line();
    QVERIFY(s.start(line));
    // Neither name holds a character that tclQuote() escapes, so they are written straight between
    // the quotes.
    QStringList prog = s.telnet.command(QStringLiteral("program_device \">img.hex\" \"0\""), statusExpr());
    QVERIFY2(StatusOkExpr.match(prog.last()).hasMatch(), qPrintable(prog.join('\n')));
    QStringList read = s.telnet.command(QStringLiteral("read_device \"|dumps\""), statusExpr());
    QVERIFY2(StatusOkExpr.match(read.last()).hasMatch(), qPrintable(read.join('\n')));
    // The status alone would not prove that the right file was used, so the bytes are looked up in
    // the dump at the image's address.
    QCOMPARE(readFile(dumps(read).value(0)).mid(0x400, bytes.size()), bytes);
    QVERIFY(s.shutdown());
    // A redirection would have created this file, so its absence shows that ">" was taken as part
    // of the name.
    QVERIFY(!QFile::exists(sim.path(QStringLiteral("img.hex"))));
}

// No window is opened by these tests, so the main function made here uses QCoreApplication.
QTEST_GUILESS_MAIN(TestOocdSession)
#include "tst_oocd_session.moc"
