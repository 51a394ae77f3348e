#pragma once
// Drives the installation's OpenOCD (our wrapper around the system OpenOCD,
// with the tool's scripts over the simulated target) the way the tool does:
// command lines built as the back end builds them, a telnet session whose
// received lines are cut and cleaned as the worker cuts and cleans them, and
// the simulation's journal.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace OocdTest {

constexpr int WaitMs = 30000;

QString appDir();
QString wrapperPath();
// Backslash, double quote, dollar and brackets escaped, as the back end
// quotes every text it places between double quotes.
QString tclQuote(QString text);
quint16 freePort();

// One line of the simulation's journal, fields unescaped.
using JournalEntry = QStringList;

// A private state directory and the environment of one test's OpenOCD runs.
class Sim
{
public:
    Sim();
    void set(const QString& name, const QString& value);
    void unset(const QString& name);
    QProcessEnvironment env() const { return m_env; }
    QString stateDir() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QList<JournalEntry> journal() const;
    // The values of "var" entries, last value wins.
    QString journalVar(const QString& name) const;
    // "cmd" entries with the command and its arguments, in order.
    QList<QStringList> journalCommands() const;

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

// Command lines in the forms the back end builds them.
struct CommandLine
{
    QString serial = QStringLiteral("VX3-000123");
    QString location = QStringLiteral("1-4.2");
    QString transport = QStringLiteral("swd");
    QString probeScript = QStringLiteral("interface/vxp_tarrik3.cfg");
    QStringList strategy;           // the family's own "-c" pairs
    quint16 telnetPort = 0;
    int khz = 1000;                 // 0: no clock argument

    QStringList connect() const;
    QStringList jtagReset() const;
    QStringList jtagScan() const;
    QStringList detectDie(const QString& detectConfig, const QStringList& extra = {}) const;
    QStringList detectXqif(const QString& targetConfig, const QStringList& extra = {}) const;

private:
    QStringList head() const;
};

QStringList setVar(const QString& name, const QString& quotedValue);

class OocdProcess
{
public:
    explicit OocdProcess(const Sim& sim);
    ~OocdProcess();
    bool start(const QStringList& args);
    // Waits until the collected output holds a match; returns it.
    QRegularExpressionMatch waitForOutput(const QRegularExpression& re, int ms = WaitMs);
    bool waitForExit(int ms = WaitMs);
    int exitCode() const { return m_proc.exitCode(); }
    QString output();
    qint64 pid() const { return m_proc.processId(); }
    void kill();

private:
    QProcess m_proc;
    QByteArray m_out;
};

class TelnetSession
{
public:
    // Connects and waits for OpenOCD's banner.
    bool open(quint16 port);
    // Sends one command line and returns the lines received up to and
    // including the first that matches until (empty when none came).
    QStringList command(const QString& cmd, const QRegularExpression& until, int ms = WaitMs);
    // The command's lines up to its prompt, for commands without a status.
    QStringList quiet(const QString& cmd, int ms = WaitMs);
    QStringList collect(const QRegularExpression& until, int ms = WaitMs);
    void send(const QString& cmd);
    bool waitClosed(int ms = WaitMs);

private:
    bool cutLines();
    QTcpSocket m_sock;
    QByteArray m_buf;
    QStringList m_lines;
    bool m_prompt = false;
};

// A connected session: OpenOCD started with the connect command line, the
// telnet session open and "init_target" answered.
struct Session
{
    explicit Session(const Sim& sim) : oocd(sim) {}
    bool start(CommandLine line);
    OocdProcess oocd;
    TelnetSession telnet;
    QStringList connectLines;   // the answer to "init_target"
    bool shutdown();
};

QRegularExpression statusExpr();
bool anyMatch(const QStringList& lines, const QRegularExpression& re);
QRegularExpressionMatch firstMatch(const QStringList& lines, const QRegularExpression& re);

} // namespace OocdTest
