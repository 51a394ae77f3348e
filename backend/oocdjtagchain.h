#pragma once

// What a JTAG scan makes of OpenOCD's scan-chain table: the TAPs it lists,
// and the devices they form by the configuration's known JTAG identifiers.

#include "model/jtagtarget.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Vexmor {
namespace Model {
class VxpDeviceConfig;
}

namespace VxpModel {
namespace JtagChain {

// The rows of OpenOCD's "scan_chain" table in the output, in chain order:
// only rows after the table's header line count, and only in OpenOCD's own
// row format (index, name, enabled flag, IDCODE, expected IDCODE, IR length).
QList<Model::JtagTap> parseScanOutput(const QString& output);

// Groups the TAPs into devices, front to back: two neighbouring TAPs that
// the configuration knows as one device, with IR lengths that add up to the
// device's, become that device; otherwise a TAP the configuration knows
// alone with its IR length becomes its device; any other TAP becomes a
// device named after its IDCODE.
QList<Model::JtagTarget> groupTaps(QList<Model::JtagTap> taps, const Model::VxpDeviceConfig& config);

// The device of a scanned chain that becomes the probe's target: the only
// device of the chain, when it is one the probe supports; -1 otherwise (an
// unknown device, or several devices to choose from), and the probe then
// keeps the target the user chose.
int adoptedDevice(const QList<Model::JtagTarget>& devices, const QStringList& supported_targets);

} // namespace JtagChain
} // namespace VxpModel
} // namespace Vexmor
