#pragma once

#include "model/programmeroptionsmodel.h"

#include <QDialog>

#include <memory>

namespace Vexmor {
namespace VxpGui {

// The modal "Programmer Options" dialog: firmware-upgrade mode and OpenOCD
// telnet port, edited in the options model's map. OK stores both and writes
// the model's settings, but only a port from 1 to 65535; anything else keeps
// the dialog open with a message. Cancel, Escape and closing drop the edits,
// and every show reloads the editors from the settings as stored.
class ProgrammerOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    ProgrammerOptionsDialog(Vexmor::Model::ProgrammerOptionsModel& model, QWidget* parent = nullptr);
    ~ProgrammerOptionsDialog() override;

    void updateTableView();

    static const QString Tag;
    // Object names of the editors and of the message below the table.
    static const QString UpgradeModeComboName;
    static const QString TelnetPortEditName;
    static const QString PortMessageName;

    static constexpr uint MinTelnetPort = 1;
    static constexpr uint MaxTelnetPort = 65535;
    // The port the text names, or 0 when it is no decimal number from 1 to 65535.
    static uint parseTelnetPort(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onOkClicked();
    void onCancelClicked();

private:
    struct Form;

    std::unique_ptr<Form> ui;
    Vexmor::Model::ProgrammerOptionsModel* model;
};

} // namespace VxpGui
} // namespace Vexmor
