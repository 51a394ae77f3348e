#pragma once

#include "model/vxcommontypes.h"

#include <QLabel>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// The status bar's target-power label.
class VxPowerStatusLabel : public QLabel
{
public:
    explicit VxPowerStatusLabel(QWidget* parent = nullptr);

    void setPoweredStatus(const QString& device, Vexmor::Model::PowerStatus status, unsigned int voltage_mv);

    // Untranslated source texts (translation context "QLabel").
    static const QString PoweredMessage;
    static const QString NotPoweredMessage;
    static const QString UnknownMessage;
};

} // namespace VxpGui
} // namespace Vexmor
