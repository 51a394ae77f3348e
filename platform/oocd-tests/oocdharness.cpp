/*
 * Starts the openocd program found under the application's folder and talks to it over telnet, for
 * use in tests. Sim prepares the environment and reads back the journal, CommandLine turns its
 * settings into arguments, OocdProcess runs the program and gathers its output, and TelnetSession
 * sends commands and cuts the replies into lines. Session::start joins them: it picks a port,
 * launches the process, waits until it listens, then connects and sends init_target. Output and
 * lines are kept between calls, so a wait can be met by text that has already arrived.
 */
#include "oocdharness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

namespace OocdTest {

QString appDir()
{
    return QCoreApplication::applicationDirPath();
}

QString wrapperPath()
{
    return appDir() + QStringLiteral("/./openocd/bin/openocd");
}

// Escapes text for use between double quotes in Tcl, where a bare dollar sign or bracket would be
// substituted: a$b[1] becomes a\$b\[1\]. The caller adds the quotes. Line ends become \r and \n,
// which keeps the command on one line.
QString tclQuote(QString text)
{
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$')
            || c == QLatin1Char('[') || c == QLatin1Char(']'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

quint16 freePort()
{
    QTcpServer server;
    // Port 0 lets the system choose a free one. The server closes on return, which releases the
    // number for the process about to be started.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QStringList setVar(const QString& name, const QString& quotedValue)
{
    // The value is escaped here, so pass it plain; text that was already escaped would be escaped
    // twice.
    return {QStringLiteral("-c"), QStringLiteral("set %1 \"%2\"").arg(name, tclQuote(quotedValue))};
}

// -- Sim --------------------------------------------------------------------

Sim::Sim() : m_env(QProcessEnvironment::systemEnvironment())
{
    // Drops settings inherited from the shell, so that a test sees only its own. This must run
    // before the inserts below, whose names share the prefix. keys() returns a separate list, so
    // removing inside the loop is fine.
    for (const QString& key : m_env.keys())
        if (key.startsWith(QLatin1String("VXP_SIM_")))
            m_env.remove(key);
    m_env.insert(QStringLiteral("VXP_SIM_STATE_DIR"), m_dir.path());
    m_env.insert(QStringLiteral("VXP_SIM_STEP_MS"), QStringLiteral("5"));
    m_env.insert(QStringLiteral("VXP_SIM_INIT_MS"), QStringLiteral("20"));
}

void Sim::set(const QString& name, const QString& value)
{
    // Takes effect for an OocdProcess made afterwards, since its constructor hands over the
    // environment.
    m_env.insert(name, value);
}

void Sim::unset(const QString& name)
{
    m_env.remove(name);
}

// Decodes in a single pass, so an escaped backslash is not read again: a backslash, a backslash
// and an n give a backslash and an n, not a line feed. A lone backslash at the end is kept.
static QString unescape(const QString& field)
{
    QString out;
    for (int i = 0; i < field.size(); ++i) {
        QChar c = field.at(i);
        if (c == QLatin1Char('\\') && i + 1 < field.size()) {
            QChar n = field.at(++i);
            out += n == QLatin1Char('t') ? QChar('\t')
                 : n == QLatin1Char('r') ? QChar('\r')
                 : n == QLatin1Char('n') ? QChar('\n')
                 : n;
        } else {
            out += c;
        }
    }
    return out;
}

// Reads the file anew on each call, so entries added since the last call show up. A missing file
// gives an empty list.
QList<JournalEntry> Sim::journal() const
{
    QList<JournalEntry> entries;
    QFile f(path(QStringLiteral("journal.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        JournalEntry e;
        // Fields are split at real tabs first and decoded afterwards; the other order would break
        // a field that contains an escaped tab.
        for (const QString& field : QString::fromUtf8(raw).split(QLatin1Char('\t')))
            e << unescape(field);
        entries << e;
    }
    return entries;
}

// The last entry for the name wins, so this is the latest value recorded. The result is empty if
// there is none.
QString Sim::journalVar(const QString& name) const
{
    QString value;
    for (const JournalEntry& e : journal())
        if (e.size() == 3 && e[0] == QLatin1String("var") && e[1] == name)
            value = e[2];
    return value;
}

QList<QStringList> Sim::journalCommands() const
{
    QList<QStringList> cmds;
    // value(0) also copes with an entry without fields. The leading "cmd" is cut off, leaving the
    // command and its arguments.
    for (const JournalEntry& e : journal())
        if (e.value(0) == QLatin1String("cmd"))
            cmds << e.mid(1);
    return cmds;
}

// -- command lines ----------------------------------------------------------

QStringList CommandLine::head() const
{
    // OpenOCD handles -c and -f in the order given, so both paths are set before vxp_dirs.cfg
    // runs.
    return {QStringLiteral("-s"), appDir() + QStringLiteral("/./scripts"),
            QStringLiteral("-c"), QStringLiteral("set APP_PATH \"%1\"").arg(tclQuote(appDir())),
            QStringLiteral("-c"), QStringLiteral("set OOCD_REL_PATH \"%1\"").arg(tclQuote(QStringLiteral("./openocd"))),
            QStringLiteral("-f"), QStringLiteral("vxp_dirs.cfg"),
            QStringLiteral("-c"), QStringLiteral("set SERIAL_NUM \"%1\"").arg(tclQuote(serial))};
}

QStringList CommandLine::connect() const
{
    QStringList a{QStringLiteral("-g")};
    a << head();
    a << QStringLiteral("-c") << QStringLiteral("set LOCATION \"%1\"").arg(tclQuote(location))
      << QStringLiteral("-c") << QStringLiteral("set BAUDRATE \"0\"")
      << QStringLiteral("-c") << QStringLiteral("set TRANSPORT %1").arg(transport);
    a << strategy;
    a << QStringLiteral("-c") << QStringLiteral("telnet_port %1").arg(telnetPort)
      << QStringLiteral("-c") << QStringLiteral("tcl_port disabled")
      << QStringLiteral("-c") << QStringLiteral("gdb_port disabled")
      << QStringLiteral("-f") << probeScript;
    // A speed of 0 adds no argument and leaves the choice to the scripts. Here it follows the
    // probe script, while jtagReset and jtagScan set FREQUENCY ahead of it.
    if (khz > 0)
        a << QStringLiteral("-c") << QStringLiteral("adapter speed %1").arg(khz);
    a << QStringLiteral("-d2");
    return a;
}

QStringList CommandLine::jtagReset() const
{
    QStringList a = head();
    a << QStringLiteral("-c") << QStringLiteral("set TRANSPORT jtag");
    if (khz > 0)
        a << QStringLiteral("-c") << QStringLiteral("set FREQUENCY %1").arg(khz);
    a << QStringLiteral("-c") << QStringLiteral("set TARGET_CONFIG vxp_reset_to_jtag_state.cfg")
      << QStringLiteral("-f") << probeScript
      << QStringLiteral("-c") << QStringLiteral("do_reset");
    return a;
}

QStringList CommandLine::jtagScan() const
{
    QStringList a = head();
    a << QStringLiteral("-c") << QStringLiteral("set TRANSPORT jtag");
    if (khz > 0)
        a << QStringLiteral("-c") << QStringLiteral("set FREQUENCY %1").arg(khz);
    a << QStringLiteral("-c") << QStringLiteral("set TARGET_CONFIG vxp_jtag_scan_chain.cfg")
      << QStringLiteral("-f") << probeScript
      << QStringLiteral("-c") << QStringLiteral("init")
      << QStringLiteral("-c") << QStringLiteral("vxp_scan_chain")
      << QStringLiteral("-c") << QStringLiteral("shutdown");
    return a;
}

QStringList CommandLine::detectDie(const QString& detectConfig, const QStringList& extra) const
{
    QStringList a = head();
    a << QStringLiteral("-c") << QStringLiteral("set LOCATION \"%1\"").arg(tclQuote(location))
      << QStringLiteral("-c") << QStringLiteral("set TRANSPORT %1").arg(transport)
      << QStringLiteral("-c") << QStringLiteral("set RESETTYPE soft")
      << QStringLiteral("-c") << QStringLiteral("set ENABLE_EFUSE off");
    // The extra arguments follow the defaults, so a repeated "set" among them, say of RESETTYPE,
    // overrides the value above.
    a << extra;
    if (khz > 0)
        a << QStringLiteral("-c") << QStringLiteral("adapter_khz %1").arg(khz);
    a << QStringLiteral("-c") << QStringLiteral("set TARGET_CONFIG %1").arg(detectConfig)
      << QStringLiteral("-f") << probeScript
      << QStringLiteral("-c") << QStringLiteral("vxp_get_mpn")
      << QStringLiteral("-c") << QStringLiteral("shutdown");
    return a;
}

QStringList CommandLine::detectXqif(const QString& targetConfig, const QStringList& extra) const
{
    QStringList a = head();
    a << QStringLiteral("-c") << QStringLiteral("set LOCATION \"%1\"").arg(tclQuote(location))
      << QStringLiteral("-c") << QStringLiteral("set TRANSPORT %1").arg(transport)
      << QStringLiteral("-c") << QStringLiteral("set RESETTYPE soft")
      << QStringLiteral("-c") << QStringLiteral("set ENABLE_EFUSE off");
    a << extra;
    if (khz > 0)
        a << QStringLiteral("-c") << QStringLiteral("adapter_khz %1").arg(khz);
    a << QStringLiteral("-c") << QStringLiteral("set TARGET_CONFIG Tolva6/%1").arg(targetConfig)
      << QStringLiteral("-f") << probeScript
      << QStringLiteral("-f") << QStringLiteral("Tolva6/cpu_tolva6_base.cfg")
      << QStringLiteral("-c") << QStringLiteral("init; reset init; vxp_detect_xqif; shutdown");
    return a;
}

// -- OocdProcess ------------------------------------------------------------

OocdProcess::OocdProcess(const Sim& sim)
{
    m_proc.setProcessEnvironment(sim.env());
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
    // Files that the process writes under relative names land in the state folder. The program and
    // the script folder are given by absolute paths, so they are still found.
    m_proc.setWorkingDirectory(sim.stateDir());
}

OocdProcess::~OocdProcess()
{
    // A test that fails midway must not leave the process running; waiting after the kill makes
    // sure it has ended.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(WaitMs);
    }
}

bool OocdProcess::start(const QStringList& args)
{
    m_proc.start(wrapperPath(), args, QIODevice::ReadWrite);
    return m_proc.waitForStarted(WaitMs);
}

// Searches everything received so far, not just new text, so a pattern that has already appeared
// matches at once. When the time is up or the process has ended, the result is a match object
// without a match.
QRegularExpressionMatch OocdProcess::waitForOutput(const QRegularExpression& re, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        m_out += m_proc.readAll();
        QRegularExpressionMatch m = re.match(QString::fromUtf8(m_out));
        if (m.hasMatch() || deadline.hasExpired() || m_proc.state() == QProcess::NotRunning) {
            // Text can arrive between the first read and the end of the process, hence the second
            // read and match before giving up.
            m_out += m_proc.readAll();
            return re.match(QString::fromUtf8(m_out));
        }
        m_proc.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
    }
}

// True means that the process ended by itself, whatever its exit code; callers that need success
// check the code too, as Session::shutdown does. A crash or a timeout gives false.
bool OocdProcess::waitForExit(int ms)
{
    bool done = m_proc.state() == QProcess::NotRunning || m_proc.waitForFinished(ms);
    m_out += m_proc.readAll();
    return done && m_proc.exitStatus() == QProcess::NormalExit;
}

QString OocdProcess::output()
{
    m_out += m_proc.readAll();
    return QString::fromUtf8(m_out);
}

void OocdProcess::kill()
{
    m_proc.kill();
    m_proc.waitForFinished(WaitMs);
}

// -- TelnetSession ----------------------------------------------------------

bool TelnetSession::open(quint16 port)
{
    m_sock.connectToHost(QHostAddress::LocalHost, port);
    if (!m_sock.waitForConnected(WaitMs))
        return false;
    QDeadlineTimer deadline(WaitMs);
    // The greeting may come in pieces, so the buffer grows until it holds the known words; the
    // same deadline covers all the reads.
    while (!m_buf.contains("Open On-Chip Debugger")) {
        if (deadline.hasExpired() || !m_sock.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        m_buf += m_sock.readAll();
    }
    m_buf.clear(); // the rest of the banner and the first prompt
    return true;
}

// Lines end at a carriage return; zero bytes, backspaces, line feeds and
// prompts are removed, empty lines dropped: the worker's own cleaning.
bool TelnetSession::cutLines()
{
    static const QRegularExpression symbols(QStringLiteral("[\\x08\\r\\n]|> "));
    bool any = false;
    int cr;
    while ((cr = m_buf.indexOf('\r')) >= 0) {
        m_buf.replace('\0', "");
        // Removing zero bytes moves the carriage return forward, so it has to be found again: in
        // "ab", a zero byte and the return, it goes from index 3 to 2.
        cr = m_buf.indexOf('\r');
        QString line = QString::fromUtf8(m_buf.left(cr));
        m_buf.remove(0, cr + 1);
        line.remove(symbols);
        if (!line.isEmpty()) {
            m_lines << line;
            any = true;
        }
    }
    // A prompt has no carriage return after it, so it stays in the buffer as the unfinished rest.
    // That is why it is looked for here and not among the lines.
    m_prompt = m_buf.endsWith("> ");
    return any;
}

// Returns the lines up to and including the first match and keeps later ones for the next call.
// Timeout and a closed connection both give an empty list, with the unmatched lines left in place.
QStringList TelnetSession::collect(const QRegularExpression& until, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        for (int i = 0; i < m_lines.size(); ++i) {
            if (until.match(m_lines[i]).hasMatch()) {
                QStringList got = m_lines.mid(0, i + 1);
                m_lines = m_lines.mid(i + 1);
                return got;
            }
        }
        if (deadline.hasExpired())
            return {};
        // Data already waiting in the socket is taken first, because waitForReadyRead waits for
        // new data and could run out its time.
        if (m_sock.bytesAvailable() == 0
            && !m_sock.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)))) {
            if (m_sock.state() != QAbstractSocket::ConnectedState)
                return {};
            continue;
        }
        m_buf += m_sock.readAll();
        cutLines();
    }
}

void TelnetSession::send(const QString& cmd)
{
    // Forgets earlier lines, so that an old status line cannot pass for the answer to this
    // command.
    m_lines.clear();
    m_sock.write(cmd.toUtf8() + '\n');
    m_sock.flush();
}

QStringList TelnetSession::command(const QString& cmd, const QRegularExpression& until, int ms)
{
    send(cmd);
    return collect(until, ms);
}

// For commands without a closing line to wait for. The result includes the command's echo and, on
// a timeout or a lost connection, whatever had come by then.
QStringList TelnetSession::quiet(const QString& cmd, int ms)
{
    send(cmd);
    m_prompt = false;
    QDeadlineTimer deadline(ms);
    // Done at the prompt that follows the command's own echo.
    while (!(m_prompt && m_lines.contains(cmd)) && !deadline.hasExpired()) {
        if (!m_sock.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)))) {
            if (m_sock.state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        m_buf += m_sock.readAll();
        cutLines();
    }
    QStringList got = m_lines;
    m_lines.clear();
    return got;
}

// Sends nothing itself; it waits for the other side to close, and returns true at once if the
// connection is already closed.
bool TelnetSession::waitClosed(int ms)
{
    QDeadlineTimer deadline(ms);
    while (m_sock.state() != QAbstractSocket::UnconnectedState) {
        if (deadline.hasExpired())
            return false;
        m_sock.waitForDisconnected(int(qMin<qint64>(deadline.remainingTime(), 200)));
        m_buf += m_sock.readAll();
    }
    return true;
}

// -- Session ----------------------------------------------------------------

bool Session::start(CommandLine line)
{
    // The argument is a copy, so the chosen port does not reach the caller's object. It has to be
    // settled before connect() builds the arguments, as the telnet connection uses the same
    // number.
    if (line.telnetPort == 0)
        line.telnetPort = freePort();
    if (!oocd.start(line.connect()))
        return false;
    static const QRegularExpression listening(
        QStringLiteral("Listening on port \\d{4,5} for telnet connections"));
    // Connecting before this line appears could be refused, as the port may not be open yet.
    if (!oocd.waitForOutput(listening).hasMatch() || !telnet.open(line.telnetPort))
        return false;
    // The wait ends at an OK or an ERROR status, so start also succeeds when init_target reports
    // an error; look at connectLines for the outcome.
    connectLines = telnet.command(QStringLiteral("init_target"), statusExpr());
    return !connectLines.isEmpty();
}

bool Session::shutdown()
{
    telnet.send(QStringLiteral("shutdown"));
    return oocd.waitForExit() && oocd.exitCode() == 0;
}

// Group 1 holds OK or ERROR. The anchor ties the text to the start of a line, which suits the
// cleaned lines of TelnetSession.
QRegularExpression statusExpr()
{
    return QRegularExpression(QStringLiteral("^vxp status: (OK|ERROR)"));
}

bool anyMatch(const QStringList& lines, const QRegularExpression& re)
{
    return firstMatch(lines, re).hasMatch();
}

QRegularExpressionMatch firstMatch(const QStringList& lines, const QRegularExpression& re)
{
    for (const QString& l : lines) {
        QRegularExpressionMatch m = re.match(l);
        if (m.hasMatch())
            return m;
    }
    // A default match object reports no match, which anyMatch relies on.
    return QRegularExpressionMatch();
}

} // namespace OocdTest
