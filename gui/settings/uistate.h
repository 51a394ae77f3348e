#pragma once

#include <QObject>

namespace Vexmor {
namespace VxpGui {

// The main window's user-interface states. The settings views read the current
// one (they lock rows while a target is connected, and show the verify regions
// only then), so the enumeration lives here, beside the views, and the window
// uses it as MainWindow::State.
class UiState
{
    Q_GADGET

public:
    enum class State {
        NoProbesDetected = 0,    // no probe attached
        NotConnected = 1,        // a probe is selected, no OpenOCD session
        Connected = 2,           // OpenOCD runs for the probe and the target is connected
        OperationInProgress = 3, // a program, erase, verify or read runs
        UpgradeInProgress = 4,   // a probe firmware upgrade runs
        UpgradeFinished = 5,     // an upgrade ended; waiting for the probe to come back
    };
    Q_ENUM(State)
};

// Whoever knows the current state: the main window, or a test standing in for it.
class UiStateSource
{
public:
    virtual ~UiStateSource() = default;
    virtual UiState::State getUIState() const = 0;
};

} // namespace VxpGui
} // namespace Vexmor
