/*
 * Plays back a fixed device session: the requests put their answers in this object's event queue,
 * and the answers come out as log lines and signals once the caller has returned to the event
 * loop. Connecting also fills in the probe's target before the session is announced. A programming
 * run is split in two. programDevice() stops partway and sets m_program_paused, and
 * finishProgram() does the rest only while that flag is set, so the event loop has to run between
 * the two calls.
 */
#include "docs/shots/shotbackend.h"

#include "model/flashbank.h"
#include "model/interfacedesc.h"
#include "model/probeitem.h"
#include "model/target.h"

#include <QMetaObject>
#include <QVariant>

namespace GuideShots {

using Vexmor::Model::ErrorCode;
using Vexmor::Model::FlashBank;
using Vexmor::Model::InterfaceDesc;
using Vexmor::Model::OperationStatus;
using Vexmor::Model::PowerStatus;
using Vexmor::Model::ProbeItem;
using Vexmor::Model::Target;

const QString ShotBackend::DevicePartNumber = QStringLiteral("VX62-47-BZI");

namespace {

const QString Programming = QStringLiteral("Programming");

// The number is padded to three characters so the log's columns line up: 60 gives "[ 60%] [
// Programming ]" and 100 gives "[100%] [ Programming ]".
QString progressLine(uint percent)
{
    return QStringLiteral("[%1%] [ %2 ]").arg(percent, 3).arg(Programming);
}

} // namespace

// The queued connection makes the answer run after the current call returns, even when the caller
// is in the same thread. Answers run in the order they were queued, and those still waiting are
// dropped if this object is destroyed. A lambda must therefore capture its arguments by value,
// since the caller's references may be gone by then.
void ShotBackend::later(std::function<void()> answer)
{
    QMetaObject::invokeMethod(this, std::move(answer), Qt::QueuedConnection);
}

void ShotBackend::sayLines(const QStringList& lines)
{
    for (const QString& line : lines)
        emit logMessage(line);
}

// Answers with a single Failed status, with no Started before it and no progress. The session and
// a paused programming run stay as they are.
void ShotBackend::refuse(const QString& operation)
{
    later([this, operation] {
        emit status(OperationStatus::Failed, QStringLiteral("%1 is not part of the guide's pictures").arg(operation),
                    ErrorCode::OperationFailed);
    });
}

void ShotBackend::sayPartNumber()
{
    sayLines({QStringLiteral("** Detected device PN: %1 SiliconID: 0xE2072100 Revision: 0x21 DIE: Tolva62 "
                             "Series: Tolva 6247 CoresRemoved: NA")
                  .arg(DevicePartNumber)});
    emit detectedMpn(DevicePartNumber);
}

void ShotBackend::initialize()
{
    later([this] { emit initialized(); });
}

void ShotBackend::connectToBackend(QSharedPointer<ProbeItem> probe_p, QString const&)
{
    // The captured shared pointer keeps the probe alive until the answer runs. Its parameters are
    // read only then, so a setting changed in between still counts.
    later([this, probe_p] {
        const InterfaceDesc interface =
            InterfaceDesc::fromString(probe_p->getParam(ProbeItem::Param::CurrentInterface).toString());
        // The frequency is looked up per interface type, so the interface has to be known first.
        const uint khz = probe_p->getParam(ProbeItem::Param::CurrentFrequency, interface.type).toUInt();
        sayLines({QStringLiteral("Open On-Chip Debugger 0.12.0"),
                  QStringLiteral("Info : Listening on port 4445 for telnet connections"),
                  QStringLiteral("Info : CMSIS-DAP: FW Version = 2.7.918"),
                  QStringLiteral("Info : clock speed %1 kHz").arg(khz),
                  QStringLiteral("Info : SWD DPIDR 0x6ba02477"),
                  QStringLiteral("Info : ** Acquiring the device after reset"),
                  QStringLiteral("** Device acquired successfully"),
                  QStringLiteral("** Detected Family: Tolva 6247"),
                  QStringLiteral("** Detected Device: ") + DevicePartNumber,
                  QStringLiteral("#0 : tolva62.main_flash (tolva6) at 0x10000000, size 0x00100000, buswidth 0, "
                                 "chipwidth 0"),
                  QStringLiteral("#1 : tolva62.work_flash (tolva6) at 0x14000000, size 0x00008000, buswidth 0, "
                                 "chipwidth 0"),
                  QStringLiteral("#2 : tolva62.sflash_user (tolva6) at 0x16000800, size 0x00000800, buswidth 0, "
                                 "chipwidth 0"),
                  QStringLiteral("** Flash banks detected **"),
                  QStringLiteral("vxp status: OK")});
        // What the real back end finds out about the device goes into the
        // window's probe before the signal that announces the session.
        const QSharedPointer<Target> target = probe_p->getCurrentTarget();
        target->initDieFeatures(QStringLiteral("Tolva62"));
        target->setParam(Target::Param::ExternalMemory, false);
        target->setParam(Target::Param::ProtectionState, QStringLiteral("Open"));
        // These banks repeat the name, start and size of the "#0" to "#2" log lines above; change
        // both together. Main flash, for example, starts at 0x10000000 and with size 0x00100000
        // ends at 0x100FFFFF.
        target->setParam(Target::Param::FlashBanks,
                         QVariant::fromValue(QList<FlashBank>{
                             FlashBank(QStringLiteral("0"), QStringLiteral("tolva62.main_flash"),
                                       QStringLiteral("0x10000000"), QStringLiteral("0x00100000")),
                             FlashBank(QStringLiteral("1"), QStringLiteral("tolva62.work_flash"),
                                       QStringLiteral("0x14000000"), QStringLiteral("0x00008000")),
                             FlashBank(QStringLiteral("2"), QStringLiteral("tolva62.sflash_user"),
                                       QStringLiteral("0x16000800"), QStringLiteral("0x00000800"))}));
        emit devicePowered(QString(), PowerStatus::Powered, 3300);
        emit backendConnected();
        sayPartNumber();
    });
}

void ShotBackend::disconnectFromBackend()
{
    later([this] {
        sayLines({QStringLiteral("shutdown command invoked")});
        emit backendDisconnected();
    });
}

void ShotBackend::scanJtagChain(QSharedPointer<ProbeItem>)
{
    later([this] { emit jtagChainDetected(QString(), OperationStatus::Failed); });
}

void ShotBackend::programDevice(QString const& pgm_file, qint64 offset)
{
    later([this, pgm_file, offset] {
        emit status(OperationStatus::Started, tr("Program device started"), ErrorCode::NoError);
        emit startProgress(Programming, 0, 100);
        sayLines({QStringLiteral("program_device \"%1\" \"%2\"").arg(pgm_file).arg(offset),
                  QStringLiteral("** Programming Started **")});
        // Emits 0, 10 and so on up to and including 60, seven steps. PausedAtPercent must stay a
        // multiple of 10: with 65 this loop would end at 60 and finishProgram() would go from 75
        // to 95, never reaching 100.
        for (uint percent = 0; percent <= PausedAtPercent; percent += 10) {
            emit logMessage(progressLine(percent));
            emit progress(percent, Programming);
        }
        // Set only after the last step has been emitted, so programPaused() turns true when the
        // progress bar already stands at its resting value.
        m_program_paused = true;
    });
}

void ShotBackend::finishProgram()
{
    // Without a paused run there is nothing to finish. This also covers a call made before the
    // queued first half has run.
    if (!m_program_paused)
        return;
    // Cleared here and not in the queued answer, so a second call before the event loop runs
    // cannot queue the ending twice.
    m_program_paused = false;
    later([this] {
        for (uint percent = PausedAtPercent + 10; percent <= 100; percent += 10) {
            emit logMessage(progressLine(percent));
            emit progress(percent, Programming);
        }
        sayLines({QStringLiteral("** Programming Finished **"), QStringLiteral("vxp status: OK")});
        emit stopProgress(QString());
        emit status(OperationStatus::Succeeded, tr("Device programmed successfully"), ErrorCode::NoError);
        // As after every operation, the device's part number is read again.
        sayPartNumber();
    });
}

void ShotBackend::eraseDevice()
{
    refuse(QStringLiteral("Erase"));
}

void ShotBackend::verifyDevice(QString const&, qint64, QList<FlashBank> const&)
{
    refuse(QStringLiteral("Verify"));
}

void ShotBackend::readDevice(QString const&)
{
    refuse(QStringLiteral("Read"));
}

void ShotBackend::abort()
{
    // The flag is cleared inside the answer, after any programming start queued earlier, so a
    // later finishProgram() does nothing. Aborting also ends the session.
    later([this] {
        m_program_paused = false;
        emit status(OperationStatus::Aborted, tr("Operation aborted"), ErrorCode::NoError);
        emit backendDisconnected();
    });
}

void ShotBackend::resetDevice()
{
    later([this] { sayLines({QStringLiteral("reset run")}); });
}

void ShotBackend::getVersion()
{
    later([this] { emit version(QStringLiteral("Open On-Chip Debugger 0.12.0")); });
}

void ShotBackend::confirmOperation(bool)
{
}

} // namespace GuideShots
