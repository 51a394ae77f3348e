#pragma once

namespace Vexmor {
namespace VxBridgeModel {

// The waits and intervals of the bridge worker. The program always runs with
// the defaults; tests pass shorter ones so that they need not wait real time.
struct VxBridgeTimings
{
    // Interval of the power monitor's voltage poll.
    int powerPollMs = 2000;
    // Interval between tries of a power-monitor start that could not open its probe.
    int powerRetryMs = 15000;
    // Pause after switching the target power, before the voltage is read.
    unsigned long powerSettleMs = 700;
    // Pause between releasing and creating the library during a restart.
    unsigned long restartPauseMs = 2000;
};

} // namespace VxBridgeModel
} // namespace Vexmor
