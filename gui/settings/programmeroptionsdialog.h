#pragma once

#include "model/programmeroptionsmodel.h"

#include <QDialog>

namespace Vexmor {
namespace VxpGui {

// The modal "Programmer Options" dialog: firmware-upgrade mode and OpenOCD
// telnet port, edited in the options model's map.
class ProgrammerOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    ProgrammerOptionsDialog(Vexmor::Model::ProgrammerOptionsModel& model, QWidget* parent = nullptr);
    ~ProgrammerOptionsDialog() override;

    void updateTableView();

private:
    Vexmor::Model::ProgrammerOptionsModel* model;
};

} // namespace VxpGui
} // namespace Vexmor
