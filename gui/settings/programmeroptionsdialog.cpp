// Placeholder until the options dialog is built.
#include "gui/settings/programmeroptionsdialog.h"

namespace Vexmor {
namespace VxpGui {

ProgrammerOptionsDialog::ProgrammerOptionsDialog(Model::ProgrammerOptionsModel& m, QWidget* parent)
    : QDialog(parent)
    , model(&m)
{
    setObjectName(QStringLiteral("ProgrammerOptionsDialog"));
    setWindowTitle(tr("Programmer Options"));
}

ProgrammerOptionsDialog::~ProgrammerOptionsDialog() = default;

void ProgrammerOptionsDialog::updateTableView() {}

} // namespace VxpGui
} // namespace Vexmor
