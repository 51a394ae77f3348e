/*
 * Turns device operations into OpenOCD commands and follows their outcome in the output lines that
 * come back. Each long operation puts its state into the worker before its command goes out, and
 * handleOpenOCD_Output uses that state to decide what a status line means. finishOperation then
 * reports the result and returns the worker to Connected. A read also gathers the dump files
 * announced along the way and converts them to the user's file before it reports success. State,
 * dump lists and output path describe a single operation, so one must end before the next begins.
 */
#include "backend/strategies/baseprogrammingstrategy.h"

#include "backend/oocdcommandline.h"
#include "backend/oocdproxyworker.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;
using Model::OperationStatus;
using Model::PowerStatus;
using Model::VxpDeviceConfig;
using State = OocdProxyWorker::State;

const QString BaseProgrammingStrategy::Tag = QStringLiteral("[BaseProgrammingStrategy]");
const QString BaseProgrammingStrategy::FsSeparator = QStringLiteral("/");
const QString BaseProgrammingStrategy::DashC = QStringLiteral("-c");
const QString BaseProgrammingStrategy::DashF = QStringLiteral("-f");
// Group 1 is the start address in decimal: "dump_0_268435456.bin" yields 268435456 (0x10000000).
// The end anchor lets any directory stand in front.
const QString BaseProgrammingStrategy::ExtractAddressPattern = QStringLiteral("dump_\\d+_(\\d+)\\.bin$");
// finishOperation calls its completion unconditionally, and an empty std::function would throw
// there, so callers with nothing to do pass this.
const std::function<void()> BaseProgrammingStrategy::NullCallback = [] {};

namespace {

constexpr int LedOperationStarted = 1;
constexpr int LedOperationSucceeded = 2;
constexpr int LedOperationFailed = 3;

const QLatin1String StatusLinePrefix("vxp status: ");
// OpenOCD's word that a verify found none of the image's bytes inside the
// verify ranges, and so compared nothing.
const QLatin1String NothingToVerifyLine("Warn : nothing of the image lies in the ranges to verify");

QString ledCommand(int value)
{
    return QString(OocdProxyWorker::OocdLedControlCmd).arg(value);
}

// The plain prefix test spares ordinary output the regular expression. Text after "OK" is
// accepted, since the pattern is anchored only at the start.
bool isStatusOk(QString const& line)
{
    static const QRegularExpression OperationStatusOK_Expr(QStringLiteral("^vxp status: OK"));
    return line.startsWith(StatusLinePrefix) && OperationStatusOK_Expr.match(line).hasMatch();
}

// A status line that is neither OK nor ERROR matches neither test and leaves the operation
// running.
bool isStatusError(QString const& line)
{
    static const QRegularExpression OperationStatusERROR_Expr(QStringLiteral("^vxp status: ERROR"));
    return line.startsWith(StatusLinePrefix) && OperationStatusERROR_Expr.match(line).hasMatch();
}

// Holds untranslated source texts; finishOperation passes the chosen one through tr(), and
// QT_TRANSLATE_NOOP lets the translation tools find them in this class's context.
struct Completion
{
    const char* succeeded;
    const char* failed;
};

Completion completionTexts(State state)
{
    switch (state) {
    case State::ProgramInProgress:
        return {QT_TRANSLATE_NOOP("BaseProgrammingStrategy", "Device programmed successfully"),
                QT_TRANSLATE_NOOP("BaseProgrammingStrategy", "Program device failed")};
    case State::EraseInProgress:
        return {QT_TRANSLATE_NOOP("BaseProgrammingStrategy", "Device erased successfully"),
                QT_TRANSLATE_NOOP("BaseProgrammingStrategy", "Erase device failed")};
    case State::VerifyInProgress:
        return {QT_TRANSLATE_NOOP("BaseProgrammingStrategy", "Device verified successfully"),
                QT_TRANSLATE_NOOP("BaseProgrammingStrategy", "Verify device failed")};
    // Covers the read, whose success text is the only one with a %1; finishOperation fills it with
    // the output path.
    default:
        return {QT_TRANSLATE_NOOP("BaseProgrammingStrategy", "Device read successfully to %1"),
                QT_TRANSLATE_NOOP("BaseProgrammingStrategy", "Read device failed")};
    }
}

} // namespace

BaseProgrammingStrategy::BaseProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                                                 QString const& data_file)
    : IProgrammingStrategy(worker)
    , m_worker_p(worker)
    , m_probe_p(std::move(probe))
    , m_data_file(data_file)
{
}

BaseProgrammingStrategy::~BaseProgrammingStrategy()
{
    qDebug() << Tag << "BaseProgrammingStrategy::~BaseProgrammingStrategy()";
}

// The data file plays no part in the generic parameters. The flag and its script are returned as
// two separate list entries.
QStringList BaseProgrammingStrategy::getOpenOCDConnectionParams(QString const&)
{
    const QString reset_type = m_probe_p->getParam(Model::ProbeItem::Param::CurrentResetType).toString().toLower();
    return {DashC, QStringLiteral("set RESETTYPE %1").arg(Tcl::word(reset_type))};
}

void BaseProgrammingStrategy::programDevice(QString const& pgm_file, qint64 offset)
{
    emit m_worker_p->status(OperationStatus::Started, tr("Program device started"), ErrorCode::NoError);
    // Set before the command is sent, so that the status line answering it is taken as the end of
    // programming.
    m_worker_p->m_state = State::ProgramInProgress;
    m_worker_p->sendCommand(ledCommand(LedOperationStarted));
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2" inside the file path would be taken for the offset's place.
    m_worker_p->sendCommand(QString(OocdProxyWorker::OocdProgramDeviceCmd)
                                .arg(Tcl::escaped(pgm_file), QString::number(offset)));
    // Without percentages from the platform both limits are 0, Qt's convention for a busy display
    // with no known length.
    const bool percent = VxpDeviceConfig::instance()->isProgressSupported(m_worker_p->m_platform_name);
    emit m_worker_p->startProgress(QStringLiteral("Programming"), 0, percent ? 100 : 0);
}

void BaseProgrammingStrategy::eraseDevice()
{
    emit m_worker_p->status(OperationStatus::Started, tr("Erase device started"), ErrorCode::NoError);
    m_worker_p->m_state = State::EraseInProgress;
    m_worker_p->sendCommand(ledCommand(LedOperationStarted));
    m_worker_p->sendCommand(OocdProxyWorker::OocdEraseDeviceCmd);
    const bool percent = VxpDeviceConfig::instance()->isProgressSupported(m_worker_p->m_platform_name);
    emit m_worker_p->startProgress(QStringLiteral("Erasing"), 0, percent ? 100 : 0);
}

void BaseProgrammingStrategy::verifyDevice(QString const& pgm_file, qint64 offset,
                                           QList<Model::FlashBank> const& flash_banks)
{
    emit m_worker_p->status(OperationStatus::Started, tr("Verify device started"), ErrorCode::NoError);
    m_worker_p->m_state = State::VerifyInProgress;
    // A flag left over from an earlier verify would turn this one's OK into a failure.
    m_verify_compared_nothing = false;
    if (!flash_banks.isEmpty()) {
        m_worker_p->sendCommand(QStringLiteral("clear_verify_ranges [target current]\n"));
        for (const Model::FlashBank& bank : flash_banks) {
            // A disabled bank adds no range, so its part of the file is not asked to be compared.
            if (!bank.enabled)
                continue;
            qDebug() << OocdProxyWorker::Tag << "verifyDevice(), add range: " << bank.startAddress;
            // The end address is inclusive, hence the 1: 0x10000000 to 0x1000FFFF gives 65536
            // bytes.
            const quint64 size = bank.endAddress - bank.startAddress + 1;
            // The address is padded to eight hexadecimal digits, so 0x1000 is sent as 0x00001000,
            // while the size is sent in decimal.
            m_worker_p->sendCommand(QStringLiteral("add_verify_range [target current] 0x%1 %2\n")
                                        .arg(QStringLiteral("%1").arg(bank.startAddress, 8, 16, QLatin1Char('0')),
                                             QString::number(size)));
        }
    }
    m_worker_p->sendCommand(ledCommand(LedOperationStarted));
    m_worker_p->sendCommand(QString(OocdProxyWorker::OocdVerifyDeviceCmd)
                                .arg(Tcl::escaped(pgm_file), QString::number(offset)));
    emit m_worker_p->startProgress(QStringLiteral("Verifying"), 0, 0);
}

void BaseProgrammingStrategy::readDevice(QString const& out_file)
{
    emit m_worker_p->status(OperationStatus::Started, tr("Read device started"), ErrorCode::NoError);
    m_worker_p->m_state = State::ReadInProgress;
    // Kept for later: the conversion runs only when OpenOCD's status line arrives, long after this
    // call has returned.
    m_output_file = out_file;
    // Both lists belong to one read; names left from the previous one would be converted again or
    // fail this read.
    m_dump_files.clear();
    m_foreign_dumps.clear();
    // OpenOCD writes the dumps into a directory of this read alone, which
    // nobody else can write into, so that what is converted and deleted
    // afterwards is what OpenOCD wrote for this read and nothing else.
    m_dump_dir_p = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vxp-read-XXXXXX"));
    // No command has been sent at this point, so no status line would ever end the read. It is
    // ended here, with the state already set so that finishOperation picks the read's texts.
    if (!m_dump_dir_p->isValid()) {
        m_worker_p->logErrorMessage(QStringLiteral("Error: Could not create a directory for the read in %1: %2")
                                        .arg(QDir::tempPath(), m_dump_dir_p->errorString()));
        m_dump_dir_p.reset();
        finishOperation(false, NullCallback);
        return;
    }
    m_worker_p->sendCommand(QString(OocdProxyWorker::OocdReadDeviceCmd).arg(Tcl::escaped(m_dump_dir_p->path())));
    emit m_worker_p->startProgress(QStringLiteral("Reading"), 0, 0);
}

// Leaves the worker's state alone, so no outcome is reported; a status line that arrives while
// Connected is only logged.
void BaseProgrammingStrategy::resetDevice()
{
    m_worker_p->sendCommand(OocdProxyWorker::OocdResetCmd);
}

// The generic operations never wait for an answer from the user, so there is nothing to resume.
void BaseProgrammingStrategy::confirmOperation(bool)
{
}

void BaseProgrammingStrategy::handleOpenOCD_Output(QString const& line)
{
    // Accepts a percentage padded with up to two blanks: "[  5%]", "[ 42%]" and "[100%]".
    static const QRegularExpression ProgressExpr(QStringLiteral("^\\[\\s{0,2}(\\d{1,3})%\\]"));

    // Logged before it is acted on, so the line stands in the log ahead of any message it causes.
    emit m_worker_p->oocdLogMessage(line);

    if (line.startsWith(QLatin1Char('['))) {
        const QRegularExpressionMatch percent = ProgressExpr.match(line);
        if (percent.hasMatch()) {
            // Finds a word set off by blanks in its own brackets, as in "[ 42%] [ Erasing ]",
            // which gives "Erasing". The percentage bracket cannot match because of its "%".
            static const QRegularExpression ProgressOperationExpr(QStringLiteral("\\[\\s+(\\w+)\\s+\\]"));
            const QRegularExpressionMatch operation = ProgressOperationExpr.match(line);
            emit m_worker_p->progress(percent.capturedRef(1).toUInt(nullptr, 10),
                                      operation.hasMatch() ? operation.captured(1) : QString());
        }
    }

    // The same status line ends a connect, a read or another operation, so the state alone selects
    // the handler.
    switch (m_worker_p->m_state) {
    case State::VerifyInProgress:
        // The warning only sets a flag; the verdict waits for the status line, so the operation
        // still ends exactly once.
        if (line.startsWith(NothingToVerifyLine))
            m_verify_compared_nothing = true;
        // A verify that compared no byte has verified nothing.
        if (isStatusOk(line) && m_verify_compared_nothing) {
            m_worker_p->logErrorMessage(
                QStringLiteral("Error: No data of the programming file lies inside the regions to verify"));
            finishOperation(false, NullCallback,
                            tr("Verify device failed: no data of the file lies inside the regions to verify"));
            break;
        }
        // An OK after a real comparison, and any ERROR, end a verify the same way as a program or
        // an erase.
        Q_FALLTHROUGH();
    case State::ProgramInProgress:
    case State::EraseInProgress:
        if (isStatusOk(line))
            finishOperation(true, NullCallback);
        else if (isStatusError(line))
            finishOperation(false, NullCallback);
        break;
    case State::ReadInProgress:
        handleReadOutput(line);
        break;
    case State::Connecting:
        handleConnectOutput(line);
        break;
    default:
        break;
    }
}

void BaseProgrammingStrategy::finishOperation(bool succeeded, const std::function<void()>& completion,
                                              const QString& failure)
{
    // Read before the state is overwritten below, because both the texts and the %1 replacement
    // depend on which operation has ended.
    const State state = m_worker_p->m_state;
    const Completion texts = completionTexts(state);
    // Changed before the signals go out, so a directly connected slot already finds the worker in
    // Connected.
    m_worker_p->m_state = State::Connected;
    if (succeeded) {
        QString text = tr(texts.succeeded);
        if (state == State::ReadInProgress)
            text = text.arg(m_output_file);
        emit m_worker_p->status(OperationStatus::Succeeded, text, ErrorCode::NoError);
        m_worker_p->sendCommand(ledCommand(LedOperationSucceeded));
    } else {
        emit m_worker_p->status(OperationStatus::Failed, failure.isEmpty() ? tr(texts.failed) : failure,
                                ErrorCode::OperationFailed);
        m_worker_p->sendCommand(ledCommand(LedOperationFailed));
    }
    emit m_worker_p->stopProgress(QString());
    m_worker_p->sendCommand(OocdProxyWorker::OocdGetMpnCmd);
    // Runs last, after the outcome has been reported; a read removes its dump directory here.
    completion();
}

void BaseProgrammingStrategy::handleReadOutput(QString const& line)
{
    // For "** Reading bank 0, filename /tmp/x/dump_0_4096.bin **" group 1 is the whole path;
    // blanks inside the path are allowed.
    static const QRegularExpression ReadBankToBinExpr(QStringLiteral("^\\*\\* Reading bank \\d+, filename (.+\\.bin) \\*\\*"));

    if (line.startsWith(QLatin1String("** Reading bank "))) {
        const QRegularExpressionMatch dump = ReadBankToBinExpr.match(line);
        if (dump.hasMatch()) {
            qDebug() << "reading to bin: " << dump.captured(1);
            // Sorted when announced: only names in the read's own directory can reach the
            // conversion, and a single foreign one is enough to fail the read later.
            if (isInDumpDirectory(dump.captured(1))) {
                m_dump_files.append(dump.captured(1));
            } else {
                qWarning().noquote() << Tag << "dump outside the read's directory:" << dump.captured(1);
                m_foreign_dumps.append(dump.captured(1));
            }
            return;
        }
    }

    // A copy that a failed conversion can rewrite from OK to ERROR, so that both kinds of failure
    // leave through the same branch below.
    QString outcome = line;
    if (isStatusOk(outcome)) {
        // No exception may leave this block: finishOperation would be skipped and the worker would
        // stay in ReadInProgress.
        try {
            // Memory that OpenOCD put elsewhere would be missing from the
            // output file, and is not ours to read.
            if (!m_foreign_dumps.isEmpty()) {
                m_worker_p->logErrorMessage(
                    QStringLiteral("Error: OpenOCD wrote dumps outside the read's directory %1: %2")
                        .arg(m_dump_dir_p ? m_dump_dir_p->path() : QString(), m_foreign_dumps.join(QStringLiteral(", "))));
                // Caught just below, where it turns the outcome into an error like any failed
                // conversion.
                throw Exception(tr("Read device failed"), ErrorCode::OperationFailed);
            }
            // Done before success is reported, so the output file is complete when the status
            // signal names it.
            convertBinariesToHexOrSrec(m_dump_files, m_output_file);
        } catch (const std::exception& e) {
            qDebug() << Tag << "convertBinariesToHexOrSrec() FAILED: " << e.what();
            outcome = QStringLiteral("vxp status: ERROR");
            emit m_worker_p->oocdLogMessage(QStringLiteral("Error: Read device failed. Failed to convert binary files."));
        } catch (...) {
            outcome = QStringLiteral("vxp status: ERROR");
            emit m_worker_p->oocdLogMessage(QStringLiteral("Error: Read device failed. Failed to convert binary files."));
        }
    }

    // Passed as the completion of both ends, so the dumps go away after a failed read too.
    const auto delete_dumps = [this] { deleteDumps(); };
    if (isStatusOk(outcome))
        finishOperation(true, delete_dumps);
    else if (isStatusError(outcome))
        finishOperation(false, delete_dumps);
}

void BaseProgrammingStrategy::deleteDumps()
{
    // Removing the directory removes exactly the files of this read.
    m_dump_dir_p.reset();
}

bool BaseProgrammingStrategy::isInDumpDirectory(QString const& dump) const
{
    if (!m_dump_dir_p)
        return false;
    const QFileInfo file(dump);
    // Compares the parent directory only, so a dump in a subdirectory does not count. Canonical
    // paths resolve symbolic links, which makes two names of one directory equal. They are empty
    // for a path that does not exist, and without the isEmpty() test two missing directories would
    // compare as equal.
    const QString directory = QFileInfo(file.absolutePath()).canonicalFilePath();
    return !directory.isEmpty() && directory == QFileInfo(m_dump_dir_p->path()).canonicalFilePath();
}

void BaseProgrammingStrategy::handleConnectOutput(QString const& line)
{
    if (isStatusOk(line)) {
        m_worker_p->m_state = State::Connected;
        emit m_worker_p->connected();
        // The power state is not known yet at connect, so it is announced as Unknown with no
        // voltage.
        emit m_worker_p->devicePowered(QString(), PowerStatus::Unknown, 0);
        if (VxpDeviceConfig::instance()->isPowerMonitorSupported(m_worker_p->m_platform_name))
            m_worker_p->startPowerMonitor();
    } else if (isStatusError(line)) {
        // Asks OpenOCD to shut down only while it runs, then blocks this thread for at most
        // OocdWaitMs. The result of the wait is not looked at: the failure is reported either way.
        QProcess* process = m_worker_p->m_oocd_process_p;
        if (process && process->state() == QProcess::Running) {
            m_worker_p->sendCommand(OocdProxyWorker::OocdShutdownCmd);
            process->waitForFinished(OocdProxyWorker::OocdWaitMs);
        }
        emit m_worker_p->status(OperationStatus::Failed, tr("Error: Failed to connect to the target device"),
                                ErrorCode::OperationFailed);
        // Releases this strategy once the worker's call into it has returned.
        m_worker_p->goToDisconnectedState(true);
    }
}

void BaseProgrammingStrategy::disconnectFromOpenOcdInternal()
{
    QProcess* process = m_worker_p->m_oocd_process_p;
    if (process && process->state() == QProcess::Running) {
        m_worker_p->sendCommand(OocdProxyWorker::OocdShutdownCmd);
        process->waitForFinished(OocdProxyWorker::OocdWaitMs);
    }
    // Output still buffered belongs to the ended session and must not be parsed as part of the
    // next one.
    m_worker_p->m_oocd_output.clear();
    m_worker_p->m_state = State::NotConnected;
    m_worker_p->stopPowerMonitor();
    // An operation cut off by the shutdown gets no status line, so its progress display is ended
    // here.
    emit m_worker_p->stopProgress(QString());
    m_worker_p->m_platform_name.clear();
    // Only the worker's reference goes; this strategy keeps its own m_probe_p to connect again
    // with.
    m_worker_p->m_probe_p.reset();
    emit m_worker_p->disableButtons(QStringList());
    // Emitted last, when the worker's state is already cleared, so a slot may start the next
    // connection directly.
    emit disconnectedFromOpenOCD();
}

} // namespace VxpModel
} // namespace Vexmor
