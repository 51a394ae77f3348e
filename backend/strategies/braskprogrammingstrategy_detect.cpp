// The one-shot OpenOCD runs of the Brask families, and the die detection
// that every connect of a probe runs before OpenOCD of the connection starts.

#include "backend/strategies/braskprogrammingstrategy.h"

#include "backend/oocdcommandline.h"
#include "backend/oocdproxyworker.h"
#include "backend/strategies/oocdoneshotrun.h"
#include "model/jtagtarget.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;
using Model::InterfaceDesc;
using Model::ProbeItem;
using Model::VxpDeviceConfig;
using Param = Model::ProbeItem::Param;
using TParam = Model::Target::Param;

// OpenOCD handles its arguments in order, so the order here matters: the search directory and both
// paths are in place when vxp_dirs.cfg runs, and the probe identity and transport are set before
// any script the caller adds. The line is returned unfinished for the caller to extend.
OocdCommandLine BraskProgrammingStrategy::oneShotHead(const ProbeItem& probe, const InterfaceDesc& interface)
{
    const QString app_dir = QCoreApplication::applicationDirPath();
    OocdCommandLine line;
    line.option(QStringLiteral("-s"), app_dir + FsSeparator + OocdProxyWorker::OocdVxpScriptsDir)
        .setQuoted(QStringLiteral("APP_PATH"), app_dir)
        .setQuoted(QStringLiteral("OOCD_REL_PATH"), OocdOneShotRun::oocdDirectory())
        .option(DashF, QStringLiteral("vxp_dirs.cfg"))
        .setQuoted(QStringLiteral("SERIAL_NUM"), probe.getParam(Param::SerialNumber).toString())
        .setQuoted(QStringLiteral("LOCATION"), probe.getParam(Param::UsbLocation).toString())
        .setWord(QStringLiteral("TRANSPORT"), interface.toString().toLower())
        .command(QStringLiteral("set RESETTYPE soft"))
        .command(QStringLiteral("set ENABLE_EFUSE off"));
    return line;
}

// An empty name from the configuration counts as missing. The log line names the missing
// configuration, while the exception carries only the general connection text. The tag lets each
// caller log under its own name.
QString BraskProgrammingStrategy::oneShotProbeConfig(const QString& platform, const QString& tag)
{
    const QString probe_config = VxpDeviceConfig::instance()->getProbeTclConfig(platform);
    if (probe_config.isEmpty()) {
        const QString text = QStringLiteral("Error: TCL configuration file not found for device: %1").arg(platform);
        qCritical().noquote() << tag << text;
        emit m_worker_p->oocdLogMessage(text);
        throw Exception(tr("Could not connect to device: %1").arg(platform), ErrorCode::ConnectionFailed);
    }
    qDebug().noquote() << tag
                       << QStringLiteral("Found TCL configuration (%1) for device %2").arg(probe_config, platform);
    return probe_config;
}

// Covers only a process that does not start. A run that starts and then fails shows in its exit
// code, which the caller has to check.
void BraskProgrammingStrategy::startOneShot(OocdOneShotRun& run, const QStringList& args, const QString& platform)
{
    if (!run.start(args, OocdProxyWorker::OocdWaitMs)) {
        m_worker_p->logErrorMessage(tr("Error: Could not start OpenOCD. %1").arg(run.errorString()));
        throw Exception(tr("Could not connect to device: %1").arg(platform), ErrorCode::OpenOcdStartFailed);
    }
}

// Has OpenOCD print the part-number line and shut down, then parses the output once the run has
// ended, so the calling thread waits for all of it. Nothing is published until the exit code, the
// pattern and the configuration lookup have all passed, so a failed detection leaves the target's
// earlier values in place.
QString BraskProgrammingStrategy::detectTargetDie(QSharedPointer<ProbeItem> probe)
{
    // "** Detected device PN: AB12 SiliconID: E1 Rev: B DIE: D1 Series: S1 CoresRemoved: none"
    // gives AB12, E1, D1, S1 and none. The last group stops at the line end, so output that
    // follows is not taken into it.
    static const QRegularExpression DetectedDieExpr(
        QStringLiteral("\\*\\* Detected device PN: (.+)\\sSiliconID: (\\w+)\\s.+DIE: (.+)\\sSeries: (.+)\\s"
                       "CoresRemoved: ([^\\n\\r]+)"));

    qDebug() << Tag << ">> detectTargetDie()";
    OocdOneShotRun run;
    const QString arch = probe->getCurrentTargetArch();
    qDebug() << Tag << "target_arch:" << arch;
    const InterfaceDesc interface = InterfaceDesc::fromString(probe->getParam(Param::CurrentInterface).toString());
    const QString platform = probe->platformName();
    const QString probe_config = oneShotProbeConfig(platform, Tag);
    const auto config = VxpDeviceConfig::instance();
    // Looked up by architecture alone, since die and series are what this run has to find out.
    const QString detect_config = config->getDetectTargetConfig(arch);
    qDebug() << Tag << "detect_die_cfg:" << detect_config;

    OocdCommandLine line = oneShotHead(*probe, interface);
    if (interface.type == InterfaceDesc::JTAG) {
        // Only the devices ahead of the selected one are described.
        const int selected = probe->getCurrJtagTargetIndex();
        // Without a selected device it is unknown which TAPs lie ahead of it, so the detection
        // ends here, before any process starts.
        if (selected == -1) {
            m_worker_p->logErrorMessage(
                tr("Warn : Could not connect to Device/Target: %1/%2").arg(platform, tr("Unknown")));
            throw Exception(tr("Could not connect to device: %1").arg(platform), ErrorCode::OpenOcdStartFailed);
        }
        const QList<Model::JtagTarget> chain = probe->getJtagChain();
        QString taps;
        // With device 2 selected, TAP lengths 4 and 5 on device 0 and 6 on device 1, the list
        // becomes {4}{5}{6}. Device 0 selected gives an empty list, which is still set. The second
        // bound keeps an index beyond the chain from reading past its end.
        for (int i = 0; i < selected && i < chain.size(); ++i) {
            for (const Model::JtagTap& tap : chain.at(i).taps)
                taps += QStringLiteral("{%1}").arg(tap.irLen);
        }
        line.command(QStringLiteral("set JTAG_TAP_LIST {%1}").arg(taps));
    }
    if (probe->isFrequencyModifiable(interface))
        line.command(
            QStringLiteral("adapter_khz %1").arg(probe->getParams(interface).value(Param::CurrentFrequency).toUInt()));
    // TARGET_CONFIG has to be set before the probe script runs. The closing shutdown makes OpenOCD
    // exit; without it the process would stay up as a server and the wait below would not see it
    // finish by itself.
    line.setWord(QStringLiteral("TARGET_CONFIG"), detect_config)
        .option(DashF, probe_config)
        .command(QStringLiteral("vxp_get_mpn"))
        .command(QStringLiteral("shutdown"));
    qDebug().noquote() << Tag << "Die detection string:" << line.toString();

    startOneShot(run, line.arguments(), platform);
    run.waitForEnd(OocdOneShotRun::EndWaitMs);
    const int exit_code = run.exitCode();
    qDebug() << Tag << "OpenOCD process exited with code:" << exit_code;
    QByteArray output = run.output();

    // The exception carries only a general text, so the run's output goes to the worker's parser
    // to bring out the details.
    if (exit_code != 0) {
        m_worker_p->logErrorMessage(QStringLiteral("Could not connect to device: %1/%2").arg(platform, arch));
        m_worker_p->readOocdProcessOutputAndParseForErrors(output);
        throw Exception(tr("Error: Failed to connect to the target device"), ErrorCode::ConnectionFailed);
    }

    // Decoding stops at the first NUL byte: 10 bytes with a NUL at index 6 give the first 6.
    // Without a NUL the whole output is used.
    const int nul = output.indexOf('\0');
    const QString text = QString::fromUtf8(output.constData(), nul < 0 ? output.size() : nul);
    const QRegularExpressionMatch result = DetectedDieExpr.match(text);
    if (!result.hasMatch()) {
        m_worker_p->logErrorMessage(
            tr("Error: Could not connect to device: %1/%2. Target DIE not detected.").arg(platform, arch));
        throw Exception(tr("Error: Failed to connect to the target device"), ErrorCode::ConnectionFailed);
    }
    const QString pn = result.captured(1);
    const QString silicon_id = result.captured(2);
    const QString die = result.captured(3);
    const QString series = result.captured(4);

    // getOpenOCDConnectionParams later picks the configuration by the same three keys. Testing
    // them here, ahead of publishing, stops a device without a configuration before its series is
    // stored.
    if (!config->hasTargetTclConfig(arch, die, series)) {
        m_worker_p->logErrorMessage(tr("Error: The target device [%1] is not supported!").arg(pn));
        qCritical().noquote() << Tag << "Check if vxpconfig.cfg JSON file contains correct configuration for Die: "
                              << die;
        throw Exception(tr("Error: Failed to connect to the target device"), ErrorCode::ConnectionFailed);
    }

    // Has to happen before the return, because getOpenOCDConnectionParams reads the series from
    // the target right after the die comes back.
    publishTargetParam(arch, TParam::DeviceSeries, series);
    publishTargetParam(arch, TParam::CoresRemoved, result.captured(5));

    const QString detected =
        QStringLiteral("** Detected Target:%1, SiliconID:%2, Die:%3, Series:%4").arg(pn, silicon_id, die, series);
    qCritical().noquote() << OocdProxyWorker::Tag << detected;
    emit m_worker_p->oocdLogMessage(detected);
    qDebug() << Tag << "<< detectTargetDie()";
    return die;
}

} // namespace VxpModel
} // namespace Vexmor
