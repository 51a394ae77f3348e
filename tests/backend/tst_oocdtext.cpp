// The texts the back end builds for OpenOCD and the lines it reads back:
// TCL quoting, the command-line builder, cutting telnet output into lines,
// cleaning them and sorting them.

#include "backend/oocdcommandline.h"
#include "backend/oocdtelnetlines.h"

#include <QTest>

using namespace Vexmor::VxpModel;

namespace {

// The bytes of a literal, zero bytes inside it included.
template <size_t N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, int(N - 1));
}

} // namespace

class TestOocdText : public QObject
{
    Q_OBJECT

private slots:
    void quoting_data();
    void quoting();
    void commandLine();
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
    QTest::addColumn<QString>("word");

    QTest::newRow("plain") << "swd" << "\"swd\"" << "swd";
    QTest::newRow("empty is an empty word, never a missing one") << "" << "\"\"" << "\"\"";
    QTest::newRow("path") << "/opt/vxp/app" << "\"/opt/vxp/app\"" << "/opt/vxp/app";
    QTest::newRow("TCL specials") << "a\\b\"c$d[e]f" << "\"a\\\\b\\\"c\\$d\\[e\\]f\"" << "\"a\\\\b\\\"c\\$d\\[e\\]f\"";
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
    line.flag("-g")
        .option("-s", "/app dir/./scripts")
        .setQuoted("SERIAL_NUM", "VX3 [1]")
        .setWord("TRANSPORT", "swd")
        .setWord("RESETTYPE", "")
        .append({"-c", "set X 1"})
        .command("telnet_port 4445")
        .option("-f", "interface/vxp_tarrik3.cfg");
    const QStringList expected{"-g", "-s", "/app dir/./scripts", "-c", "set SERIAL_NUM \"VX3 \\[1\\]\"",
                               "-c", "set TRANSPORT swd", "-c", "set RESETTYPE \"\"", "-c", "set X 1",
                               "-c", "telnet_port 4445", "-f", "interface/vxp_tarrik3.cfg"};
    QCOMPARE(line.arguments(), expected);
    QVERIFY(line.toString().endsWith("interface/vxp_tarrik3.cfg "));
    QVERIFY(line.toString().startsWith("-g -s /app dir/./scripts -c "));
}

// Every split of the stream into packets gives the same lines.
void TestOocdText::cutting_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("lines");  // cleaned, empty ones dropped

    QTest::newRow("OpenOCD's echo and reply")
        << bytes("init_target\r\n\x00#0 : bank\r\nvxp status: OK\r\n\r> ")
        << QStringList{"init_target", "#0 : bank", "vxp status: OK"};
    QTest::newRow("prompt before the next echo is removed")
        << QByteArray("\r> vxp_get_mpn\r\n") << QStringList{"vxp_get_mpn"};
    QTest::newRow("\"> \" anywhere in a line") << QByteArray("a> b> c\r") << QStringList{"abc"};
    QTest::newRow("line feed only does not end a line")
        << QByteArray("one\ntwo\rthree\r") << QStringList{"onetwo", "three"};
    QTest::newRow("zero byte inside a line keeps the next line whole")
        << bytes("ab\x00" "c\rdef\r") << QStringList{"abc", "def"};
    QTest::newRow("backspaces removed") << QByteArray("a\bb\r") << QStringList{"ab"};
    QTest::newRow("partial last line stays") << QByteArray("done\rpart") << QStringList{"done"};
}

void TestOocdText::cutting()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, lines);
    for (int step = 1; step <= stream.size(); ++step) {
        TelnetLineCutter cutter;
        QStringList got;
        for (int at = 0; at < stream.size(); at += step) {
            cutter.append(stream.mid(at, step));
            QByteArray raw;
            bool prompt = false;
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

    QTest::newRow("command ended, prompt waits")
        << bytes("cmd\r\n\x00result\r\n\r> ") << QList<bool>{false, false, false} << true;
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
    QCOMPARE(cutter.atPrompt(), atPrompt);
}

// A long stream fed in small pieces leaves only its unfinished tail behind.
void TestOocdText::cutterDropsConsumedBytes()
{
    TelnetLineCutter cutter;
    const QByteArray line("[ 42%] [ Programming ]\r\n");
    int lines = 0;
    for (int i = 0; i < 20000; ++i) {
        cutter.append(line + "par");
        cutter.append("tial\r\n");
        QByteArray raw;
        bool prompt = false;
        while (cutter.next(raw, prompt))
            ++lines;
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
    QTest::newRow("1.001 V truncates to 1000") << "VTarget = 1.001 V" << voltage << 1000u;
    QTest::newRow("1.002 V") << "VTarget = 1.002 V" << voltage << 1002u;
    QTest::newRow("voltage beyond the unsigned range is capped")
        << "VTarget = 99999999999.0 V" << voltage << 4294967295u;
    QTest::newRow("voltage without decimals is no report") << "VTarget = 3 V" << other << 0u;
    QTest::newRow("status line") << "vxp status: OK" << other << 0u;
    QTest::newRow("other command echo") << "vxp_get_mpn" << other << 0u;
}

void TestOocdText::classify()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(uint, millivolts);
    uint mv = 0;
    QCOMPARE(int(OocdLine::classify(line, &mv)), kind);
    if (kind == int(OocdLine::Kind::Voltage))
        QCOMPARE(mv, millivolts);
}

QTEST_APPLESS_MAIN(TestOocdText)
#include "tst_oocdtext.moc"
