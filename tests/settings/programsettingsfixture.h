#pragma once

// Shared pieces of the program settings tests: the shipped device
// configuration, a stand-in for the main window's state, probes and kits as
// the bridge reports them, and what the back end leaves in a probe at connect.

#include "probefixture.h"

#include "gui/settings/bankaddresslineedit.h"
#include "gui/settings/programsettingsview.h"
#include "gui/settings/uistate.h"
#include "model/flashbank.h"
#include "model/kititem.h"
#include "model/probeitem.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QSettings>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QTreeWidgetItem>
#include <QtTest>

#include <memory>

namespace SettingsFixture {

using Vexmor::Model::FlashBank;
using Vexmor::Model::InterfaceDesc;
using Vexmor::Model::KitItem;
using Vexmor::Model::ProbeItem;
using Vexmor::Model::StatusType;
using Vexmor::Model::Target;
using Vexmor::Model::VxpDeviceConfig;
using Vexmor::VxpGui::BankAddressLineEdit;
using Vexmor::VxpGui::ProgramSettingsView;
using Vexmor::VxpGui::UiState;
using Vexmor::VxpGui::UiStateSource;
using State = UiState::State;
using TParam = Target::Param;

// The main window as far as the view sees it: its user-interface state.
class FakeWindow : public UiStateSource
{
public:
    State getUIState() const override { return state; }
    State state = State::NotConnected;
};

inline void initApplication()
{
    QVERIFY(ProbeFixture::startViewTest());
}

// A plain probe of every architecture, on SWD, set to `arch`.
inline QSharedPointer<ProbeItem> plainProbe(const QString& arch)
{
    return ProbeFixture::makeProbe(arch, {QStringLiteral("SWD")});
}

// The probe seen as one of the kits of the shipped configuration.
inline QSharedPointer<ProbeItem> kitProbe(const QString& kitName)
{
    const auto probe = ProbeFixture::makeProbe(QString(), {QStringLiteral("SWD")});
    probe->setParam(ProbeItem::Param::KitNames, QStringList{kitName});
    return QSharedPointer<KitItem>::create(*probe, kitName);
}

inline FlashBank bank(const QString& index, const QString& name, const QString& start, const QString& size)
{
    return FlashBank(index, name, start, size);
}

// Banks a Tolva 61/62/63 reports at connect: main flash, work flash and,
// with external memory, one XQIF bank.
inline QList<FlashBank> tolva6Banks(bool withExternal = true)
{
    QList<FlashBank> banks{bank("0", "main_flash", "0x10000000", "0x200000"),
                           bank("1", "work_flash", "0x14000000", "0x8000")};
    if (withExternal)
        banks.append(bank("2", "xqif_0", "0x18000000", "0x1000000"));
    return banks;
}

// What the back end leaves in the probe's current target when it connects.
inline void connectDevice(ProbeItem& probe, const QString& die, const QList<FlashBank>& banks,
                          const QString& protection = QStringLiteral("Open"))
{
    const auto target = probe.getCurrentTarget();
    target->initDieFeatures(die);
    target->setParam(TParam::FlashBanks, QVariant::fromValue(banks));
    target->setParam(TParam::ProtectionState, protection);
}

using ProbeFixture::choose;
using ProbeFixture::flushDeletes;
using ProbeFixture::row;
using ProbeFixture::topLevelLabels;

// A view reading the fake window's state, with a file and the probe.
inline std::unique_ptr<ProgramSettingsView> makeView(FakeWindow& window, const QSharedPointer<ProbeItem>& probe,
                                                     State state,
                                                     const QString& file = QStringLiteral("/images/fw.hex"))
{
    window.state = state;
    auto view = std::make_unique<ProgramSettingsView>();
    view->setParent(&window);
    view->setFile(file);
    view->setProbe(probe);
    return view;
}

inline bool isLocked(const QTreeWidget& tree, const QString& label)
{
    QTreeWidgetItem* item = row(tree, label);
    if (!item)
        return false;
    QWidget* editor = tree.itemWidget(item, 1);
    const bool flagsOff = !(item->flags() & Qt::ItemIsEnabled) && !(item->flags() & Qt::ItemIsSelectable);
    return flagsOff && (!editor || !editor->isEnabled());
}

inline BankAddressLineEdit* regionEdit(const QWidget& view, int row, bool start)
{
    return view.findChild<BankAddressLineEdit*>(
        (start ? QStringLiteral("regionStart_%1") : QStringLiteral("regionEnd_%1")).arg(row));
}

inline int regionRowCount(const QWidget& view)
{
    int n = 0;
    while (regionEdit(view, n, true))
        ++n;
    return n;
}

// The error texts a spy on statusMessage caught, in order.
inline QStringList errors(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& args : spy) {
        if (args.at(0).value<StatusType>() == StatusType::Error)
            texts.append(args.at(1).toString());
    }
    return texts;
}

// Replaces a line edit's text as one user edit (a paste over the selection):
// textEdited fires once, with the whole text.
inline void typeText(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    if (text.isEmpty())
        edit->del();
    else
        edit->insert(text);
}

} // namespace SettingsFixture
