/*
 * Extends the Brask command line with core, JTAG-chain and external-memory settings, and spreads
 * an erase with external memory over several sessions. The bank layout is looked for in the
 * programming image first; if that gives nothing, a separate OpenOCD run asks the device and its
 * output is parsed. The erase is a chain of one-shot reactions: close, connect without a file,
 * erase, close, connect with the file, report. The worker must be in EraseInProgress whenever a
 * close is due, otherwise the chain stops there.
 */
#include "backend/strategies/tolva6programmingstrategy.h"

#include "backend/oocdcommandline.h"
#include "backend/oocdproxyworker.h"
#include "backend/strategies/oocdoneshotrun.h"
#include "images/elffile.h"
#include "images/hexfile.h"
#include "images/imagefilecheck.h"
#include "images/srecfile.h"
#include "model/vxmodelexception.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaType>
#include <QRegularExpression>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;
using Model::FlashBank;
using Model::InterfaceDesc;
using Model::OperationStatus;
using Model::ProbeItem;
using Param = Model::ProbeItem::Param;
using State = OocdProxyWorker::State;
using TParam = Model::Target::Param;

const QString Tolva6ProgrammingStrategy::Tag = QStringLiteral("[Tolva6ProgrammingStrategy]");

namespace {

constexpr int LedOperationSucceeded = 2;

} // namespace

Tolva6ProgrammingStrategy::Tolva6ProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<ProbeItem> probe,
                                                     QString const& data_file)
    : BraskProgrammingStrategy(worker, std::move(probe), data_file)
{
    // The registered name repeats the spelling in the signal's declaration, so that Qt's lookup by
    // type name finds it.
    qRegisterMetaType<QSharedPointer<ProbeItem>>("QSharedPointer<Vexmor::Model::ProbeItem>");
    // The session is closed as an event of its own, after the output line or
    // request that asked for it has been handled.
    connect(this, &BaseProgrammingStrategy::disconnectFromOpenOcdIntMsg, this,
            &Tolva6ProgrammingStrategy::onDisconnectRequest, Qt::QueuedConnection);
    // Emitted once the session is closed, within that event: connecting at
    // once leaves no moment in which a request finds the session gone while
    // this strategy still means to connect again.
    connect(this, &Tolva6ProgrammingStrategy::connectToOpenOcdIntMsg, worker, &OocdProxyWorker::connectToOpenOcd,
            Qt::DirectConnection);
}

Tolva6ProgrammingStrategy::~Tolva6ProgrammingStrategy() = default;

// Runs from the event loop some time after the request, so it has to check again that the erase
// still holds the session. Once the session is down, the reaction kept in m_restart_step carries
// the chain on.
void Tolva6ProgrammingStrategy::onDisconnectRequest()
{
    // An abort, a disconnect or the loss of OpenOCD since the step was asked
    // for has ended the erase (and may have dropped this strategy): the
    // chain goes no further.
    if (isDropped() || m_worker_p->m_state != State::EraseInProgress) {
        qDebug() << Tag << "The session changed before the erase could restart it; the erase ends here";
        // Left armed, the reaction would take some later end of the session for its own and
        // connect again.
        QObject::disconnect(m_restart_step);
        return;
    }
    disconnectFromOpenOcdInternal();
}

// OpenOCD handles its arguments in the order given, so the settings added here take effect after
// the Brask ones. With external memory chosen, the call may wait for a complete extra OpenOCD run
// before it returns.
QStringList Tolva6ProgrammingStrategy::getOpenOCDConnectionParams(QString const& data_file)
{
    QStringList list = BraskProgrammingStrategy::getOpenOCDConnectionParams(data_file);
    appendCorePair(list);
    configureJtagChain(m_probe_p, list);
    if (m_probe_p->getCurrentTarget()->getParam(TParam::ExternalMemory).toBool())
        appendExternalMemoryBanks(data_file, list);
    return list;
}

// Adds one pair or nothing. For example, "CM0p" gives "-c" and "set ENABLE_CM0 0", while any text
// other than the two exact names leaves the list as it was. The detection run uses it too, so both
// command lines describe the same cores.
void Tolva6ProgrammingStrategy::appendCorePair(QStringList& list) const
{
    const auto target = m_probe_p->getCurrentTarget();
    if (!target->hasParam(TParam::CoresRemoved))
        return;
    const QString cores = target->getParam(TParam::CoresRemoved).toString();
    if (cores == QLatin1String("CM0p"))
        list << DashC << QStringLiteral("set ENABLE_CM0 0");
    else if (cores == QLatin1String("CM4"))
        list << DashC << QStringLiteral("set ENABLE_CM4 0");
}

// Only OperationFailed is absorbed here. Any other code from the detection leaves through this
// method and stops the building of the command line.
void Tolva6ProgrammingStrategy::appendExternalMemoryBanks(QString const& data_file, QStringList& list)
{
    try {
        QList<FlashBank> banks = banksFromImage(data_file);
        if (banks.isEmpty()) {
            emit m_worker_p->oocdLogMessage(QStringLiteral("Detecting XQIF configuration from target device"));
            banks = detectXQIFRegions(m_probe_p, m_target_tcl_config);
        }
        if (banks.isEmpty())
            return;
        QString text;
        for (int i = 0; i < banks.size(); ++i) {
            const FlashBank& bank = banks.at(i);
            // Rows are numbered from 1. The end address belongs to the bank, hence the + 1 in the
            // size: a bank from 0x18000000 to 0x1800ffff as the first entry gives "1 {addr
            // 0x18000000 size 0x10000 psize 0x100 esize 0x1000}".
            text += QStringLiteral("%1 {addr 0x%2 size 0x%3 psize 0x100 esize 0x1000}\n")
                        .arg(i + 1)
                        .arg(bank.startAddress, 8, 16, QLatin1Char('0'))
                        .arg(bank.endAddress - bank.startAddress + 1, 0, 16);
        }
        // The Tcl braces keep all rows, line breaks included, together as one value.
        list << DashC << QStringLiteral("set XQIF_BANKS {%1}").arg(text);
    } catch (const Exception& e) {
        // A device that reports no layout still connects, without one.
        if (e.code != ErrorCode::OperationFailed)
            throw;
        emit m_worker_p->oocdLogMessage(e.message);
    }
}

// An empty list means "ask the device". Exceptions of the model's own type end here as a logged
// warning, so a bad image does not by itself prevent the connect.
QList<FlashBank> Tolva6ProgrammingStrategy::banksFromImage(QString const& data_file)
{
    const QFileInfo info(data_file);
    // Both cases return without a log line. The empty name is also what the first reconnect of an
    // erase passes, which makes the device the source of the layout.
    if (data_file.isEmpty() || info.suffix() == QLatin1String("bin"))
        return {};
    try {
        emit m_worker_p->oocdLogMessage(
            QStringLiteral("Reading XQIF configuration from file: %1").arg(info.fileName()));
        QSharedPointer<ImageParser::ImageParser> reader;
        switch (ImageParser::imageFormatOf(data_file)) {
        case ImageParser::ImageFormat::IntelHex:
            reader = QSharedPointer<ImageParser::HexFile>::create(data_file, true);
            break;
        case ImageParser::ImageFormat::SRecord:
            reader = QSharedPointer<ImageParser::SrecFile>::create(data_file, true);
            break;
        case ImageParser::ImageFormat::Elf:
            reader = QSharedPointer<ImageParser::ElfFile>::create(data_file);
            break;
        case ImageParser::ImageFormat::Raw:
        case ImageParser::ImageFormat::Unknown:
            // Caught a few lines below, so an unsupported format becomes a warning and the device
            // is asked.
            throw Exception(tr("Not supported file format: %1").arg(data_file), ErrorCode::UnsupportedFormat);
        }
        return reader->parseXQIFConfig();
    } catch (const Exception& e) {
        // The device is asked instead.
        emit m_worker_p->oocdLogMessage(QStringLiteral("Warn : ") + e.message);
    }
    return {};
}

// Starts an OpenOCD process of its own and waits for it, so the caller is held meanwhile. The JTAG
// chain and the cores are taken from m_probe_p and the rest from the probe argument; the call in
// appendExternalMemoryBanks passes the same probe for both.
QList<FlashBank> Tolva6ProgrammingStrategy::detectXQIFRegions(QSharedPointer<ProbeItem> probe,
                                                              QString const& targetConfig)
{
    // Expects one bank per output line. From "set XQIF_BANKS {1 {addr 0x18000000 size 0x10000
    // psize 0x100 esize 0x1000}}" it captures 0x18000000 and 0x10000; the bank number and the
    // psize and esize values must be present but are not used.
    static const QRegularExpression DetectedXQIFExpr(QStringLiteral(
        "set XQIF_BANKS \\{\\d{1,2} \\{addr (0x\\w+) size (0x\\w+) psize 0x\\w+ esize 0x\\w+\\}\\}"));

    qDebug() << Tag << ">> detectXQIFRegions()";
    OocdOneShotRun run;
    const QString arch = probe->getCurrentTargetArch();
    qDebug() << Tag << "target_arch:" << arch;
    const InterfaceDesc interface = InterfaceDesc::fromString(probe->getParam(Param::CurrentInterface).toString());
    const QString platform = probe->platformName();
    const QString probe_config = oneShotProbeConfig(platform, Tag);

    OocdCommandLine line = oneShotHead(*probe, interface);
    QStringList jtag;
    configureJtagChain(m_probe_p, jtag);
    line.append(jtag);
    if (probe->isFrequencyModifiable(interface))
        line.command(
            QStringLiteral("adapter_khz %1").arg(probe->getParams(interface).value(Param::CurrentFrequency).toUInt()));
    QStringList cores;
    appendCorePair(cores);
    line.append(cores);
    // The order matters: the variable has to exist before the configuration files run, and the
    // commands need the target those files set up. The closing shutdown makes the process end,
    // which is what the wait below is for.
    line.setWord(QStringLiteral("TARGET_CONFIG"), QStringLiteral("Tolva6/") + targetConfig)
        .option(DashF, probe_config)
        .option(DashF, QStringLiteral("Tolva6/cpu_tolva6_base.cfg"))
        .command(QStringLiteral("init; reset init; vxp_detect_xqif; shutdown"));
    qDebug().noquote() << Tag << "XQIF detection string:" << line.toString();

    startOneShot(run, line.arguments(), platform);
    run.waitForEnd(OocdOneShotRun::EndWaitMs);
    const int exit_code = run.exitCode();
    const QByteArray output = run.output();
    qDebug() << Tag << "OpenOCD process exited with code:" << exit_code;
    qDebug() << Tag << "OpenOCD process output:" << output;

    QList<FlashBank> result;
    if (exit_code == 0) {
        for (QByteArray raw : output.split('\n')) {
            // Splitting at the line feed leaves the carriage return of a Windows line ending,
            // which would otherwise show up in the messages.
            if (raw.endsWith('\r'))
                raw.chop(1);
            const QString text = QString::fromUtf8(raw);
            const QRegularExpressionMatch bank = DetectedXQIFExpr.match(text);
            if (!bank.hasMatch())
                continue;
            qDebug() << Tag << "XQIF region:" << bank.captured(1) << bank.captured(2);
            try {
                // The pattern accepts any word characters after 0x, so text that is not a
                // hexadecimal number can get this far.
                result.append(FlashBank(QStringLiteral("0"), QStringLiteral("QSPI bank"), bank.captured(1),
                                        bank.captured(2)));
            } catch (const Exception& e) {
                // The other banks the device reports still count.
                qWarning().noquote() << Tag << "XQIF region skipped:" << e.message << text;
                emit m_worker_p->oocdLogMessage(
                    tr("Warn : Skipped an external-memory bank that could not be read: %1").arg(text));
            }
        }
    }
    // A failed run counts as no result whatever it printed, and so does a good run without a
    // readable bank. A caller that gets a list back can therefore rely on at least one entry.
    if (exit_code != 0 || result.isEmpty()) {
        const QString text = tr("Warn: Could not detect XQIF regions for device: %1/%2").arg(platform, arch);
        qDebug().noquote() << Tag << text;
        throw Exception(text, ErrorCode::OperationFailed);
    }
    qDebug() << Tag << "<< detectXQIFRegions()";
    return result;
}

// Returns before the erase is done when external memory is chosen: it only marks the worker busy
// and arms the first reconnect. Everything after that runs from signals.
void Tolva6ProgrammingStrategy::eraseDevice()
{
    if (!m_probe_p->getCurrentTarget()->getParam(TParam::ExternalMemory).toBool()) {
        BaseProgrammingStrategy::eraseDevice();
        return;
    }
    // The erase runs from now until its outcome has been reported after the
    // last reconnect: requests that arrive in between are refused, not run
    // on a session about to be closed.
    m_worker_p->m_state = State::EraseInProgress;
    // Connected again without the programming file, OpenOCD erases the
    // external memory with the layout the device itself reports.
    reconnect(QString(), [this] {
        // The base version has to be named: this class's own eraseDevice() would find external
        // memory still chosen and start the chain over.
        BaseProgrammingStrategy::eraseDevice();
        // Returning false keeps the reaction waiting for the next status, returning true uses it
        // up.
        connectOnce(m_worker_p, &OocdProxyWorker::status,
                    [this](OperationStatus status, const QString& message, ErrorCode) {
                        // A request refused while the erase runs is not its end.
                        if (m_worker_p->m_state == State::EraseInProgress)
                            return false;
                        // A failed erase has been reported; the chain ends
                        // with the session as it is.
                        if (status != OperationStatus::Succeeded)
                            return true;
                        // The status arrived after the state had left EraseInProgress. It is set
                        // again because onDisconnectRequest refuses the second close in any other
                        // state.
                        m_worker_p->m_state = State::EraseInProgress;
                        reconnect(m_data_file, [this, message] {
                            // Repeats the erase's own message, captured by value because the
                            // signal that brought it has long returned.
                            emit m_worker_p->status(OperationStatus::Succeeded, message, ErrorCode::NoError);
                            m_worker_p->sendCommand(
                                QString(OocdProxyWorker::OocdLedControlCmd).arg(LedOperationSucceeded));
                        });
                        return true;
                    });
    });
}

// Returns at once, as the close is queued. The callback runs only if the session really ends and
// the new connect succeeds. The caller must have set EraseInProgress beforehand.
void Tolva6ProgrammingStrategy::reconnect(const QString& data_file, const std::function<void()>& when_connected)
{
    m_restart_step =
        connectOnce(this, &BaseProgrammingStrategy::disconnectedFromOpenOCD, [this, data_file, when_connected] {
            // The banks belong to the session just closed and must not mix with those of the next
            // one.
            m_detected_banks.clear();
            // Armed before the connect is asked for, since that request is delivered directly and
            // a connected signal sent during it would otherwise be missed.
            connectOnce(m_worker_p, &OocdProxyWorker::connected, when_connected);
            // A connect that fails drops this strategy: nothing of it is
            // touched after this line.
            emit connectToOpenOcdIntMsg(m_probe_p, data_file);
        });
    emit disconnectFromOpenOcdIntMsg();
}

} // namespace VxpModel
} // namespace Vexmor
