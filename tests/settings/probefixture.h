#pragma once

// Probes as the bridge builds them, against the shipped device
// configuration, and the few moves a user makes in the settings trees.

#include "tests/model/cfgfixture.h"
#include "tests/settings/dialogdriver.h"

#include "model/probeitem.h"
#include "model/vxpdeviceconfig.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSharedPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace ProbeFixture {

using Vexmor::Model::InterfaceDesc;
using Vexmor::Model::ProbeItem;
using Param = Vexmor::Model::ProbeItem::Param;

// Installs the configuration that ships with the program beside the test and loads it.
inline bool loadShippedConfig()
{
    if (!CfgFixture::installFrom(QStringLiteral(VXP_SHIPPED_CONFIG), QStringLiteral(VXP_SHIPPED_DIRS)))
        return false;
    Vexmor::Model::VxpDeviceConfig::instance()->initialize();
    return Vexmor::Model::VxpDeviceConfig::instance()->isInitialized();
}

// The application identity the settings live under, and the shipped configuration.
inline bool startViewTest()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vexmor"));
    QCoreApplication::setApplicationName(QStringLiteral("Vexmor Programmer 4.2"));
    return loadShippedConfig();
}

inline QVariant uintList(const QList<uint>& values)
{
    return QVariant::fromValue(values);
}

inline void setDiscreteVoltages(ProbeItem& probe, const QList<uint>& voltages, uint current)
{
    probe.setParam(Param::VoltageControlSupported, true);
    probe.setParam(Param::VoltageControlEnabled, true);
    probe.setParam(Param::ContinuousVoltageRange, false);
    probe.setParam(Param::DiscreteVoltages, uintList(voltages));
    probe.setParam(Param::CurrentVoltage, current);
}

inline void setContinuousVoltages(ProbeItem& probe, uint min, uint max, uint current)
{
    probe.setParam(Param::VoltageControlSupported, true);
    probe.setParam(Param::VoltageControlEnabled, true);
    probe.setParam(Param::ContinuousVoltageRange, true);
    probe.setParam(Param::MinVoltage, min);
    probe.setParam(Param::MaxVoltage, max);
    probe.setParam(Param::CurrentVoltage, current);
}

// A Tarrik3 with the given interfaces, clocks 500/1000/2000 kHz on each
// (2000 current), reset types XRES and Soft (Soft current) and discrete
// voltages 1.8/2.5/3.3/5.0 V (3.3 V current), set to the architecture.
inline QSharedPointer<ProbeItem> makeProbe(const QString& arch, const QStringList& interfaces = {"SWD", "JTAG"},
                                           const QString& current = QStringLiteral("SWD"),
                                           const QString& product = QStringLiteral("Tarrik3"),
                                           const QString& name = QStringLiteral("Tarrik3-0A1B2C"))
{
    ProbeItem::Builder builder;
    builder.name = name;
    builder.displayName = name;
    builder.serialNumber = QStringLiteral("0A1B2C");
    builder.productName = product;
    auto probe = QSharedPointer<ProbeItem>::create(builder);
    for (const QString& text : interfaces) {
        const InterfaceDesc interface = InterfaceDesc::fromString(text);
        probe->addInterface(interface);
        probe->setParam(Param::SupportedFrequencies, uintList({500, 1000, 2000}), interface.type);
        probe->setParam(Param::CurrentFrequency, 2000u, interface.type);
    }
    if (!current.isEmpty())
        probe->setParam(Param::CurrentInterface, current);
    if (!arch.isEmpty())
        probe->setCurrentTargetArch(arch);
    probe->setParam(Param::SupportedResetTypes, QStringList{"XRES", "Soft"});
    probe->setParam(Param::CurrentResetType, QStringLiteral("Soft"));
    setDiscreteVoltages(*probe, {1800, 2500, 3300, 5000}, 3300);
    return probe;
}

inline QTreeWidgetItem* row(const QTreeWidget& view, const QString& label)
{
    return view.findItems(label, Qt::MatchExactly | Qt::MatchRecursive, 0).value(0);
}

inline QStringList topLevelLabels(const QTreeWidget& view)
{
    QStringList labels;
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        labels << view.topLevelItem(i)->text(0);
    return labels;
}

inline QStringList entries(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; combo && i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// What QComboBox does when the user picks an entry from its list.
inline void choose(QComboBox* combo, const QString& text)
{
    QVERIFY(combo);
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(QStringLiteral("no entry ") + text));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    emit combo->textActivated(text);
}

// Deletes what deleteLater() left behind in the test's own event level.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Answers every modal message box as the user would: Ok, Cancel, or closing
// it (Escape), once the box is ready, so it does not matter when the code
// under test opens it.
class MessageBoxAnswerer
{
public:
    enum Answer { Ok, Cancel, Close };

    explicit MessageBoxAnswerer(Answer answer)
        : m_modal([this, answer](QMessageBox* box) { reply(box, answer); }, nullptr,
                  DialogDriver::ModalAnswer<QMessageBox>::Every)
    {
    }

    // The boxes the answer closed.
    int boxes() const { return m_modal.closed(); }
    QString lastText() const { return m_text; }

private:
    void reply(QMessageBox* box, Answer answer)
    {
        m_text = box->text();
        switch (answer) {
        case Ok:
            box->button(QMessageBox::Ok)->click();
            break;
        case Cancel:
            box->button(QMessageBox::Cancel)->click();
            break;
        case Close:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        }
    }

    QString m_text;
    DialogDriver::ModalAnswer<QMessageBox> m_modal;
};

} // namespace ProbeFixture

Q_DECLARE_METATYPE(ProbeFixture::MessageBoxAnswerer::Answer)
