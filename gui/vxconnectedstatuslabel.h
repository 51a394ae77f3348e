#pragma once

#include <QLabel>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// The status bar's connection label: "Connected", "Not Connected" or the
// part number of the connected target (which the window sets as plain text).
class VxConnectedStatusLabel : public QLabel
{
public:
    explicit VxConnectedStatusLabel(QWidget* parent = nullptr);

    void setConnected();
    void setDisconnected();

    // Untranslated source texts (translation context "QLabel").
    static const QString ConnectedStatusMessage;
    static const QString NotConnectedStatusMessage;
};

} // namespace VxpGui
} // namespace Vexmor
