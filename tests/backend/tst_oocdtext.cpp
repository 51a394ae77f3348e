// The texts the back end builds for OpenOCD and the lines it reads back:
// TCL quoting, the command-line builder, long commands cut into telnet
// lines, cutting telnet output into lines, cleaning them and sorting them.

#include "backend/oocdcommandline.h"
#include "backend/oocdtelnetcommand.h"
#include "backend/oocdtelnetlines.h"

#include <QRegularExpression>

#include <QTest>

using namespace Vexmor::VxpModel;

namespace {

// The bytes of a literal, zero bytes inside it included.
template <size_t N>
QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's closing zero, so N - 1 leaves it out. The length must be passed
    // explicitly, because QByteArray built from a pointer alone would stop at the first zero byte.
    return QByteArray(text, int(N - 1));
}

// What TCL makes of the text between double quotes, for the escapes the
// back end writes (\c, \xHH, \uHHHH, \UHHHHHHHH).
QString tclUnescape(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A backslash with nothing after it is kept as an ordinary character, so the read of the
        // next character below stays inside the text.
        if (text.at(i) != QLatin1Char('\\') || i + 1 == text.size()) {
            out += text.at(i);
            continue;
        }
        const QChar kind = text.at(++i);
        // The letter alone fixes how many hex digits follow; 0 marks an escape that stands for a
        // single character.
        const int digits = kind == QLatin1Char('x') ? 2 : kind == QLatin1Char('u') ? 4 : kind == QLatin1Char('U') ? 8 : 0;
        if (digits == 0) {
            // An escape that is none of n, r and t yields the escaped character itself, which
            // covers the quote, backslash, dollar sign and brackets.
            out += kind == QLatin1Char('n') ? QChar('\n') : kind == QLatin1Char('r') ? QChar('\r')
                 : kind == QLatin1Char('t') ? QChar('\t') : kind;
            continue;
        }
        const QString hex = text.mid(i + 1, digits);
        // Moves i to the last digit and leaves the final step to the loop. For \x01h, i goes from
        // the x to the 1, and the next round reads h. Using the size of hex instead of digits
        // keeps this right when the text ends early.
        i += hex.size();
        const uint code = hex.toUInt(nullptr, 16);
        // A code above 0xFFFF becomes two QChars: 0001f600 gives a surrogate pair, as in the
        // original text.
        out += QString::fromUcs4(&code, 1);
    }
    return out;
}

// Counts bytes and not characters, since the limit is one of bytes: a Cyrillic letter counts 2.
// The closing line feed is not charged to the limit.
int utf8Size(const QString& line)
{
    return line.toUtf8().size() - (line.endsWith(QLatin1Char('\n')) ? 1 : 0);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data only fills a table,
// and the slot without that ending then runs once for each row.
class TestOocdText : public QObject
{
    Q_OBJECT

private slots:
    void quoting_data();
    void quoting();
    void commandLine();
    void longCommands_data();
    void longCommands();
    void commandsThatCannotFit_data();
    void commandsThatCannotFit();
    void cutting_data();
    void cutting();
    void prompt_data();
    void prompt();
    void cutterDropsConsumedBytes();
    void classify_data();
    void classify();
};

void TestOocdText::quoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    // The word form leaves the quotes off where the text reads the same without them; in the other
    // rows it equals the quoted form.
    QTest::addColumn<QString>("word");

    QTest::newRow("plain") << "swd" << "\"swd\"" << "swd";
    QTest::newRow("empty is an empty word, never a missing one") << "" << "\"\"" << "\"\"";
    QTest::newRow("path") << "/opt/vxp/app" << "\"/opt/vxp/app\"" << "/opt/vxp/app";
    QTest::newRow("TCL specials") << "a\\b\"c$d[e]f" << "\"a\\\\b\\\"c\\$d\\[e\\]f\"" << "\"a\\\\b\\\"c\\$d\\[e\\]f\"";
    // Both line-end characters must come out as a backslash and a letter. A raw one would end the
    // line, and the rest would be read as a command of its own.
    QTest::newRow("line ends cannot split a command")
        << "x\r\nshutdown" << "\"x\\r\\nshutdown\"" << "\"x\\r\\nshutdown\"";
    QTest::newRow("tab and control characters") << QString::fromLatin1("a\tb\x01\x7f") << "\"a\\tb\\x01\\x7f\""
                                                << "\"a\\tb\\x01\\x7f\"";
    QTest::newRow("blank needs quotes") << "a b" << "\"a b\"" << "\"a b\"";
    QTest::newRow("semicolon needs quotes") << "a;b" << "\"a;b\"" << "\"a;b\"";
    QTest::newRow("braces need quotes") << "{a}" << "\"{a}\"" << "\"{a}\"";
    // OpenOCD's telnet line editor would drop the bytes of these characters.
    QTest::newRow("beyond ASCII") << QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80") << "\"caf\\u00e9 \\U0001f600\""
                                  << "\"caf\\u00e9 \\U0001f600\"";
}

void TestOocdText::quoting()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QFETCH(QString, word);
    QCOMPARE(Tcl::quoted(text), quoted);
    QCOMPARE(Tcl::word(text), word);
}

void TestOocdText::commandLine()
{
    OocdCommandLine line;
    // The calls chain, and the arguments must come out in call order, since OpenOCD works through
    // its -c and -f options in sequence.
    line.flag("-g")
        .option("-s", "/app dir/./scripts")
        .setQuoted("SERIAL_NUM", "VX3 [1]")
        .setWord("TRANSPORT", "swd")
        .setWord("RESETTYPE", "")
        .append({"-c", "set X 1"})
        .command("telnet_port 4445")
        .option("-f", "interface/vxp_tarrik3.cfg");
    // A flag gives one argument, an option two, and a set or command gives -c plus one string. The
    // empty RESETTYPE must appear as two quotes, because TCL's set with a name alone reads the
    // variable instead of setting it. The directory with a blank stays unquoted: it is already one
    // list element.
    const QStringList expected{"-g", "-s", "/app dir/./scripts", "-c", "set SERIAL_NUM \"VX3 \\[1\\]\"",
                               "-c", "set TRANSPORT swd", "-c", "set RESETTYPE \"\"", "-c", "set X 1",
                               "-c", "telnet_port 4445", "-f", "interface/vxp_tarrik3.cfg"};
    QCOMPARE(line.arguments(), expected);
    // The text form puts a blank after each argument, the last one included, and adds no quotes
    // around arguments that hold blanks.
    QVERIFY(line.toString().endsWith("interface/vxp_tarrik3.cfg "));
    QVERIFY(line.toString().startsWith("-g -s /app dir/./scripts -c "));
}

void TestOocdText::longCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("maxBytes");

    // The path grows to 4 + 13 * 201 = 2617 characters, which is over the limit of 2048 by itself.
    // Each folder has its own letter, so a lost or swapped piece changes the rebuilt word.
    QString deep = QStringLiteral("/tmp");
    for (int level = 0; level < 13; ++level)
        deep += QLatin1Char('/') + QString(200, QChar('a' + level));
    // The letters take 900 bytes as UTF-8 but 450 * 6 = 2700 once escaped, so it is the escaping
    // that pushes this command over the limit.
    const QString cyrillic = QStringLiteral("/tmp/") + QString(450, QChar(0x0418)) + QStringLiteral(".hex");
    const QString program("program_device \"%1\" \"%2\"\n");

    QTest::newRow("fits: unchanged") << program.arg(Tcl::escaped("/tmp/a.hex"), "0") << 2048;
    QTest::newRow("13 folders of 200 characters")
        << program.arg(Tcl::escaped(deep + "/image.hex"), "4096") << 2048;
    QTest::newRow("450 Cyrillic letters, 6-byte escapes") << program.arg(Tcl::escaped(cyrillic), "0") << 2048;
    // With only 64 bytes to a line, cuts fall close to escapes of each length; a cut inside one
    // would change what both pieces mean.
    QTest::newRow("escapes of every kind, small pieces")
        << program.arg(Tcl::escaped(QString::fromUtf8("a\\b\"c$d[e]f\tg\x01h\xc3\xa9i\xf0\x9f\x98\x80j").repeated(40)), "0")
        << 64;
    // This text is not escaped: each repeat is a 2-byte letter and a 4-byte character, 600 bytes
    // in all. Cuts have to fall between characters, never inside a surrogate pair.
    QTest::newRow("characters beyond ASCII as they stand, small pieces")
        << program.arg(QString::fromUtf8("\xd0\x98\xf0\x9f\x98\x80").repeated(100), "0") << 50;
    // Together the words exceed 2048 bytes, but once the 1500 characters are moved out, the
    // command with the other 1200 fits.
    QTest::newRow("two long words: the longer one moves first")
        << QString("verify_device \"%1\" \"%2\"\n").arg(QString(1500, 'x'), QString(1200, 'y')) << 2048;
    // Each word is over 2048 bytes alone, so neither can stay in the command.
    QTest::newRow("two long words: both move")
        << QString("verify_device \"%1\" \"%2\"\n").arg(QString(3000, 'x'), QString(2500, 'y')) << 2048;
}

// A command too long for OpenOCD's telnet line goes out in lines that each
// fit, and OpenOCD puts every word back together exactly as it was.
void TestOocdText::longCommands()
{
    QFETCH(QString, command);
    QFETCH(int, maxBytes);

    const QStringList lines = OocdTelnetCommand::linesFor(command, maxBytes);
    QVERIFY(!lines.isEmpty());
    // A command within the limit must come back untouched as a single line, so there is nothing to
    // reassemble.
    if (utf8Size(command) <= maxBytes) {
        QCOMPARE(lines, QStringList{command});
        return;
    }
    // The quoted words of the command, in order, and the command once each
    // moved word has been substituted back.
    static const QRegularExpression QuotedWord(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    // A piece sets or extends one variable. The closing list, called without arguments, gives an
    // empty result, so the piece has no value to print. The alternation steps over escaped quotes,
    // so only a bare quote ends the text.
    static const QRegularExpression Piece(
        QStringLiteral("^(set|append) (vxp_long_word\\d+) \"((?:[^\"\\\\]|\\\\.)*)\";list\n$"));
    QMap<QString, QString> assembled;
    // All lines but the last carry pieces; the last is the command itself.
    for (int i = 0; i < lines.size() - 1; ++i) {
        QVERIFY2(utf8Size(lines[i]) <= maxBytes, qPrintable(lines[i]));
        const QRegularExpressionMatch piece = Piece.match(lines[i]);
        QVERIFY2(piece.hasMatch(), qPrintable(lines[i]));
        // The recogniser is given the line without its line feed, the form in which an echo comes
        // back after cutting and cleaning.
        QVERIFY(OocdTelnetCommand::isPieceLine(lines[i].chopped(1)));
        // The first piece of a variable must be set and each later one append. Starting with
        // append would add to whatever an earlier command left under that name.
        QCOMPARE(piece.captured(1) == "set", !assembled.contains(piece.captured(2)));
        // Each piece means on its own what it meant inside the word.
        assembled[piece.captured(2)] += tclUnescape(piece.captured(3));
    }
    QString rebuilt = lines.last();
    QVERIFY(utf8Size(rebuilt) <= maxBytes);
    QVERIFY(rebuilt.endsWith('\n'));
    for (auto it = assembled.cbegin(); it != assembled.cend(); ++it) {
        // Each variable that was filled must be used by the command. The braces end the name, so
        // replacing number 1 cannot touch number 10.
        QVERIFY2(rebuilt.contains("${" + it.key() + "}"), qPrintable(rebuilt));
        rebuilt.replace("${" + it.key() + "}", "\"" + Tcl::escaped(it.value()) + "\"");
    }
    QStringList words, expected;
    for (auto m = QuotedWord.globalMatch(rebuilt); m.hasNext();)
        words << tclUnescape(m.next().captured(1));
    for (auto m = QuotedWord.globalMatch(command); m.hasNext();)
        expected << tclUnescape(m.next().captured(1));
    QCOMPARE(words, expected);
    // The text before the first quote, which holds the command's name, is not covered by the word
    // comparison.
    QCOMPARE(rebuilt.section('"', 0, 0), command.section('"', 0, 0));
}

void TestOocdText::commandsThatCannotFit_data()
{
    QTest::addColumn<QString>("command");

    // Only quoted words can be moved into variables. Here the sole quoted word is "0", and moving
    // it would not shorten the line enough.
    QTest::newRow("long text outside quotes") << "program_device " + QString(3000, 'x') + " \"0\"\n";
    QTest::newRow("quote never closed") << "program_device \"" + QString(3000, 'x') + "\n";
}

void TestOocdText::commandsThatCannotFit()
{
    QFETCH(QString, command);
    // The empty list is the sign of failure; no partial set of lines is handed out.
    QVERIFY(OocdTelnetCommand::linesFor(command, 2048).isEmpty());
}

// Every split of the stream into packets gives the same lines.
void TestOocdText::cutting_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("lines");  // cleaned, empty ones dropped

    // Each carriage return ends a line. The line feed and zero byte after it land at the front of
    // the next line and are cleaned away, and the final prompt stays behind as an unfinished tail.
    QTest::newRow("OpenOCD's echo and reply")
        << bytes("init_target\r\n\x00#0 : bank\r\nvxp status: OK\r\n\r> ")
        << QStringList{"init_target", "#0 : bank", "vxp status: OK"};
    QTest::newRow("prompt before the next echo is removed")
        << QByteArray("\r> vxp_get_mpn\r\n") << QStringList{"vxp_get_mpn"};
    QTest::newRow("\"> \" anywhere in a line") << QByteArray("a> b> c\r") << QStringList{"abc"};
    QTest::newRow("line feed only does not end a line")
        << QByteArray("one\ntwo\rthree\r") << QStringList{"onetwo", "three"};
    // The literal is split after \x00 because the c that follows is a hex digit and would
    // otherwise be read as part of the escape.
    QTest::newRow("zero byte inside a line keeps the next line whole")
        << bytes("ab\x00" "c\rdef\r") << QStringList{"abc", "def"};
    // Only the backspace byte goes; the letter before it stays.
    QTest::newRow("backspaces removed") << QByteArray("a\bb\r") << QStringList{"ab"};
    QTest::newRow("partial last line stays") << QByteArray("done\rpart") << QStringList{"done"};
}

void TestOocdText::cutting()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, lines);
    // Step 1 puts a packet boundary between any two bytes, also inside a prompt; the last step
    // delivers the stream in one packet. Each step needs a new cutter, since the cutter keeps its
    // tail between calls.
    for (int step = 1; step <= stream.size(); ++step) {
        TelnetLineCutter cutter;
        QStringList got;
        for (int at = 0; at < stream.size(); at += step) {
            cutter.append(stream.mid(at, step));
            QByteArray raw;
            bool prompt = false;
            // One packet may complete several lines, so the cutter is emptied before the next
            // packet is added.
            while (cutter.next(raw, prompt)) {
                const QString line = OocdLine::clean(raw);
                if (!line.isEmpty())
                    got << line;
            }
        }
        QCOMPARE(got, lines);
    }
}

void TestOocdText::prompt_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<bool>>("afterPrompt");  // per line handed out
    QTest::addColumn<bool>("atPrompt");

    // Three lines end here, none behind a prompt: cmd, the result, and the empty one after it. The
    // prompt itself is left in the tail.
    QTest::newRow("command ended, prompt waits")
        << bytes("cmd\r\n\x00result\r\n\r> ") << QList<bool>{false, false, false} << true;
    // The third line starts with the prompt, so it alone is flagged. The tail is then a lone line
    // feed, which is no prompt.
    QTest::newRow("prompt in front of the next echo")
        << QByteArray("\r\n\r> next\r\n") << QList<bool>{false, false, true} << false;
    QTest::newRow("a line that merely holds \"> \"")
        << QByteArray("a > b\r") << QList<bool>{false} << false;
    QTest::newRow("partial line after the prompt is no prompt")
        << QByteArray("x\r\n\r> par") << QList<bool>{false, false} << false;
}

void TestOocdText::prompt()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<bool>, afterPrompt);
    QFETCH(bool, atPrompt);
    TelnetLineCutter cutter;
    cutter.append(stream);
    QList<bool> got;
    QByteArray raw;
    bool prompt = false;
    while (cutter.next(raw, prompt))
        got << prompt;
    QCOMPARE(got, afterPrompt);
    // Asked only after the loop, when the finished lines are gone and just the tail is left to
    // judge.
    QCOMPARE(cutter.atPrompt(), atPrompt);
}

// A long stream fed in small pieces leaves only its unfinished tail behind.
void TestOocdText::cutterDropsConsumedBytes()
{
    TelnetLineCutter cutter;
    const QByteArray line("[ 42%] [ Programming ]\r\n");
    int lines = 0;
    for (int i = 0; i < 20000; ++i) {
        // The second line is split over two calls with no read in between, so the cutter has to
        // join it.
        cutter.append(line + "par");
        cutter.append("tial\r\n");
        QByteArray raw;
        bool prompt = false;
        while (cutter.next(raw, prompt))
            ++lines;
        // Each round feeds 33 bytes, 660000 in all, while the bound is 24 + 16 = 40. Bytes of
        // lines already handed out would break it within a few rounds.
        QVERIFY(cutter.pending() <= line.size() + 16);
    }
    QCOMPARE(lines, 40000);
}

void TestOocdText::classify_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("millivolts");

    const int echo = int(OocdLine::Kind::OwnEcho);
    const int filtered = int(OocdLine::Kind::Filtered);
    const int voltage = int(OocdLine::Kind::Voltage);
    const int other = int(OocdLine::Kind::Other);

    QTest::newRow("empty") << "" << int(OocdLine::Kind::Empty) << 0u;
    QTest::newRow("LED echo") << "vxp_led_control 2" << echo << 0u;
    QTest::newRow("voltage echo") << "vxp_get_voltage" << echo << 0u;
    QTest::newRow("bare 1") << "1" << filtered << 0u;
    QTest::newRow("bare 0") << "0" << filtered << 0u;
    QTest::newRow("10 is no bare result") << "10" << other << 0u;
    QTest::newRow("pin state") << "TCK = 1 TDI = 0 TDO = 1 TMS = 0" << filtered << 0u;
    QTest::newRow("pin state without more text") << "TCK = 1 TDI = 0 TDO = 1" << other << 0u;
    QTest::newRow("3.300 V") << "VTarget = 3.300 V" << voltage << 3300u;
    QTest::newRow("1.000 V") << "VTarget = 1.000 V" << voltage << 1000u;
    // The value is cut and not rounded: as a binary fraction, 1.001 times 1000 comes out just
    // below 1001.
    QTest::newRow("1.001 V truncates to 1000") << "VTarget = 1.001 V" << voltage << 1000u;
    QTest::newRow("1.002 V") << "VTarget = 1.002 V" << voltage << 1002u;
    // The value in millivolts is near 10 to the power 14, far above what 32 bits hold, so the
    // largest unsigned value is expected instead of a wrapped one.
    QTest::newRow("voltage beyond the unsigned range is capped")
        << "VTarget = 99999999999.0 V" << voltage << 4294967295u;
    QTest::newRow("voltage without decimals is no report") << "VTarget = 3 V" << other << 0u;
    QTest::newRow("status line") << "vxp status: OK" << other << 0u;
    QTest::newRow("other command echo") << "vxp_get_mpn" << other << 0u;
    QTest::newRow("echo of a piece of a long command") << "append vxp_long_word0 \"\\u0418\";list" << echo << 0u;
    // Only the set and append lines count as the back end's own echo; the command that uses the
    // variable is an ordinary line.
    QTest::newRow("echo of a command naming the pieces")
        << "program_device ${vxp_long_word0} \"0\"" << other << 0u;
}

void TestOocdText::classify()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(uint, millivolts);
    uint mv = 0;
    QCOMPARE(int(OocdLine::classify(line, &mv)), kind);
    // For the other kinds the voltage is not compared, so this test promises nothing about it.
    if (kind == int(OocdLine::Kind::Voltage))
        QCOMPARE(mv, millivolts);
}

// No application object is created, because the code under test only works on text and needs no
// event loop.
QTEST_APPLESS_MAIN(TestOocdText)
#include "tst_oocdtext.moc"
