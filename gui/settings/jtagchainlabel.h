#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace Vexmor {
namespace VxpGui {

// The label of the probe settings view's JTAG Chain row: the row's name and
// a small button that asks for the chain to be scanned again.
class JtagChainLabel : public QWidget
{
    Q_OBJECT

public:
    // `onRefresh` runs on every click of the button; an empty one does nothing.
    JtagChainLabel(QWidget* parent, std::function<void()> onRefresh);
    ~JtagChainLabel() override;

    static const QString RefreshIconPath;
    static const QString RefreshButtonName;

private:
    QLabel* label = nullptr;
    QPushButton* refreshButton = nullptr;
    std::function<void()> m_on_refresh;
};

} // namespace VxpGui
} // namespace Vexmor
