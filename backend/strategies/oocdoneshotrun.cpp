/*
 * Runs OpenOCD as a child process and hands its exit code and text to a caller that blocks
 * meanwhile. The calls belong in the order start, waitForEnd, exitCode and output, and a false
 * result from start ends the sequence.
 */
#include "backend/strategies/oocdoneshotrun.h"

#include "backend/oocdproxyworker.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>

namespace Vexmor {
namespace VxpModel {

OocdOneShotRun::OocdOneShotRun()
{
    // OpenOCD writes its log to standard error, which readAll would not return if the channels
    // were kept apart.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

OocdOneShotRun::~OocdOneShotRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(OocdProxyWorker::OocdWaitMs);
    }
}

bool OocdOneShotRun::start(const QStringList& args, int wait_ms)
{
    m_process.start(program(), args, QIODevice::ReadWrite);
    return m_process.waitForStarted(wait_ms);
}

void OocdOneShotRun::waitForEnd(int wait_ms)
{
    m_process.waitForFinished(wait_ms);
}

int OocdOneShotRun::exitCode() const
{
    // QProcess gives a meaningful exit code only after a normal end, so the running and the
    // crashed case are settled first.
    if (m_process.state() != QProcess::NotRunning)
        return 0;
    if (m_process.exitStatus() == QProcess::CrashExit)
        return -1;
    return m_process.exitCode();
}

QByteArray OocdOneShotRun::output()
{
    // Reading drains the buffer: a second call returns only what has arrived since the first.
    return m_process.readAll();
}

QString OocdOneShotRun::program()
{
    return QCoreApplication::applicationDirPath() + OocdProxyWorker::FsSeparator + oocdDirectory() +
           QStringLiteral("/bin/") + OocdProxyWorker::OocdBinaryName;
}

QString OocdOneShotRun::oocdDirectory()
{
    const auto config = Model::VxpDeviceConfig::instance();
    // Initialising on this thread orders the read after the loading on the
    // GUI thread; a configuration that cannot be loaded keeps its default.
    try {
        config->initialize();
    } catch (const Model::Exception&) {
    }
    return config->oocdPath;
}

} // namespace VxpModel
} // namespace Vexmor
