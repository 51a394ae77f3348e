/*
 * Builds a row label with a small icon button beside it and passes each click on to a callback
 * given at construction.
 */
#include "gui/settings/jtagchainlabel.h"

#include "gui/settings/probesettingsview.h"
#include "gui/settings/vxiconcache.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace Vexmor {
namespace VxpGui {

const QString JtagChainLabel::RefreshIconPath = QStringLiteral(":/icons3/Refresh.png");
const QString JtagChainLabel::RefreshButtonName = QStringLiteral("m_jtag_refresh_button");

namespace {
constexpr int RefreshButtonWidth = 25;
constexpr int RefreshIconMargin = 10;
} // namespace

JtagChainLabel::JtagChainLabel(QWidget* parent, std::function<void()> onRefresh)
    : QWidget(parent)
    , label(new QLabel(ProbeSettingsView::JtagChainSetting, this))
    , refreshButton(new QPushButton(this))
    , m_on_refresh(std::move(onRefresh))
{
    refreshButton->setObjectName(RefreshButtonName);
    refreshButton->setIcon(VxIconCache::icon(RefreshIconPath));
    refreshButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; margin: 0px; padding: 0px; }"));
    refreshButton->setFixedWidth(RefreshButtonWidth);
    // The fixed width already applies here, but the layout has not run yet, so the height is the
    // button's initial one: 30 would give an icon box of 25 by 20.
    refreshButton->setIconSize(QSize(refreshButton->width(), refreshButton->height() - RefreshIconMargin));
    refreshButton->setToolTip(tr("Refresh JTAG Chain"));

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(label, 0);
    layout->addWidget(refreshButton, 2);
    // Without this the style's default margins would inset the label within its tree row.
    layout->setContentsMargins(0, 0, 0, 0);

    connect(refreshButton, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw std::bad_function_call.
        if (m_on_refresh)
            m_on_refresh();
    });
}

JtagChainLabel::~JtagChainLabel() = default;

} // namespace VxpGui
} // namespace Vexmor
