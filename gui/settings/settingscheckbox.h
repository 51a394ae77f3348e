#pragma once

#include <QCheckBox>

namespace Vexmor {
namespace VxpGui {

// The check box of the program settings tree's boolean target options: a type
// of its own so that these editors can be told apart from the Reset Chip box.
class SettingsCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;
};

} // namespace VxpGui
} // namespace Vexmor
