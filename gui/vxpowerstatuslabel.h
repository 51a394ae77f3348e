#pragma once

#include "model/vxcommontypes.h"

#include <QLabel>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// The status bar's target-power label: "Powered:  <mV> mV" on green, "Not
// Powered" on red, or a row of hyphens when the state is unknown.
class VxPowerStatusLabel : public QLabel
{
public:
    explicit VxPowerStatusLabel(QWidget* parent = nullptr);

    // The device name is not shown: every power report of both fronts passes through.
    void setPoweredStatus(const QString& device, Vexmor::Model::PowerStatus status, unsigned int voltage_mv);

    // Untranslated source texts (translation context "QLabel").
    static const QString PoweredMessage;
    static const QString NotPoweredMessage;
    static const QString UnknownMessage;
};

} // namespace VxpGui
} // namespace Vexmor
