/*
 * Reads the TAP rows out of a scan's text, then matches them against the configuration to name
 * devices. parseScanOutput() yields the kind of list that groupTaps() consumes, and
 * adoptedDevice() looks for a supported target name in the devices that result. A device's name is
 * either the configuration's or a bare IDCODE, and adoption rests on that difference.
 */
#include "backend/oocdjtagchain.h"

#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

namespace Vexmor {
namespace VxpModel {
namespace JtagChain {

using Model::JtagTap;
using Model::JtagTarget;

QList<JtagTap> parseScanOutput(const QString& output)
{
    static const QRegularExpression ChainHeaderExpr(
        QStringLiteral("TapName\\s+Enabled\\s+IdCode\\s+Expected\\s+IrLen\\s+IrCap\\s+IrMask"));
    // The row "0 chip.cpu Y 0x4ba00477 0x4ba00477 4 0x01 0x0f" gives name chip.cpu, IDCODE
    // 0x4ba00477 and IR length 4. The expected IDCODE is matched but not captured, and the length
    // must be followed by white space.
    static const QRegularExpression TapDevExpr(
        QStringLiteral("^\\s{0,1}\\d{1,2}\\s(\\S+)\\s+[YN]\\s+(0x[\\d\\w]+)\\s\\S+\\s+(\\d+)\\s"));

    QList<JtagTap> taps;
    bool in_table = false;
    for (QString line : output.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!in_table) {
            in_table = ChainHeaderExpr.match(line).hasMatch();
            if (!in_table)
                continue;
        }
        const QRegularExpressionMatch row = TapDevExpr.match(line);
        if (!row.hasMatch())
            continue;
        // Digits too large for a uint clear ok, and the row is dropped rather than stored with
        // length 0.
        bool ok = false;
        const uint ir_len = row.captured(3).toUInt(&ok, 10);
        if (!ok)
            continue;
        qDebug().noquote() << line;
        qDebug() << "tap_name:" << row.captured(1);
        qDebug() << "id_code:" << row.captured(2);
        qDebug() << "ir_len:" << row.captured(3);
        JtagTap tap;
        tap.name = row.captured(1);
        tap.idCode = row.captured(2);
        tap.irLen = ir_len;
        taps.append(tap);
    }
    return taps;
}

QList<JtagTarget> groupTaps(QList<JtagTap> taps, const Model::VxpDeviceConfig& config)
{
    QList<JtagTarget> devices;
    while (!taps.isEmpty()) {
        if (taps.size() >= 2) {
            const JtagTap& t0 = taps.at(0);
            const JtagTap& t1 = taps.at(1);
            const QStringList pair{t0.idCode, t1.idCode};
            // The pair is looked up in chain order. With IR lengths 4 and 5 the known length must
            // be 9; otherwise only the first TAP is taken below, and the second gets a new chance
            // with its next neighbour.
            if (config.hasJtagIdCode(pair)) {
                const QPair<uint, QString> known = config.findTargetByJtagIdCode(pair);
                // Summed in 64 bits: two lengths near the top cannot wrap
                // into a match.
                if (quint64(known.first) == quint64(t0.irLen) + quint64(t1.irLen)) {
                    JtagTarget device;
                    device.name = known.second;
                    // t0 and t1 refer into taps, so they must be copied into the device before
                    // erase() invalidates them.
                    device.taps = {t0, t1};
                    devices.append(device);
                    taps.erase(taps.begin(), taps.begin() + 2);
                    continue;
                }
            }
        }
        const JtagTap t0 = taps.takeFirst();
        JtagTarget device;
        device.name = t0.idCode;
        if (config.hasJtagIdCode({t0.idCode})) {
            const QPair<uint, QString> known = config.findTargetByJtagIdCode({t0.idCode});
            if (known.first == t0.irLen)
                device.name = known.second;
        }
        device.taps = {t0};
        devices.append(device);
    }
    return devices;
}

int adoptedDevice(const QList<JtagTarget>& devices, const QStringList& supported_targets)
{
    // A device the configuration does not know is named after its IDCODE,
    // which no supported target is called.
    return devices.size() == 1 && supported_targets.contains(devices.first().name) ? 0 : -1;
}

} // namespace JtagChain
} // namespace VxpModel
} // namespace Vexmor
