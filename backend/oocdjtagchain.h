#pragma once

// What a JTAG scan makes of OpenOCD's scan-chain table: the TAPs it lists,
// and the devices they form by the configuration's known JTAG identifiers.

#include "model/jtagtarget.h"

#include <QList>
#include <QString>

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

} // namespace JtagChain
} // namespace VxpModel
} // namespace Vexmor
