#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace Vexmor {
namespace VxpModel {

// A short OpenOCD run beside the connection (die or external-memory
// detection): the installation's OpenOCD started with an argument list, no
// shell, standard error merged into its output. The process never outlives
// the object: one that still runs when the object goes is killed and reaped.
// Worker thread only.
class OocdOneShotRun
{
public:
    OocdOneShotRun();
    ~OocdOneShotRun();
    OocdOneShotRun(const OocdOneShotRun&) = delete;
    OocdOneShotRun& operator=(const OocdOneShotRun&) = delete;

    // Starts the OpenOCD of the installation; false when it has not started
    // within wait_ms (errorString() then says why).
    bool start(const QStringList& args, int wait_ms);
    // Waits up to wait_ms for the end. A run that goes on longer is judged by
    // what it has printed so far, as one that ended with code 0.
    void waitForEnd(int wait_ms);
    // 0 for a run still going; a crash counts as a failure (-1).
    int exitCode() const;
    // Everything the run printed (once it has ended or been given up on).
    QByteArray output();
    QString errorString() const { return m_process.errorString(); }

    // <application dir>/<OpenOCD dir>/bin/openocd
    static QString program();
    // How long a detection run may take to finish once started.
    static constexpr int EndWaitMs = 80000;
    // The OpenOCD directory of the device configuration, as written there.
    static QString oocdDirectory();

private:
    QProcess m_process;
};

} // namespace VxpModel
} // namespace Vexmor
