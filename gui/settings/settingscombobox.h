#pragma once

#include <QComboBox>

namespace Vexmor {
namespace VxpGui {

// The combo box of both settings trees: a type of its own so that the trees'
// editors can be told apart from other widgets, without behaviour of its own.
class SettingsComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
};

} // namespace VxpGui
} // namespace Vexmor
