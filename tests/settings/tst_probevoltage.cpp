// Output voltages in the probe settings view: the entries a probe offers,
// each standing for its exact millivolts, the over-voltage question, and the
// guard the main window shares for voltages it applies itself.
#include "probefixture.h"

#include "gui/settings/probesettingsview.h"
#include "gui/settings/settingscombobox.h"

#include <QSignalSpy>

using namespace ProbeFixture;
using Vexmor::VxpGui::ProbeSettingsView;
using Vexmor::VxpGui::SettingsComboBox;

using ProbePtr = QSharedPointer<ProbeItem>;
using Answer = MessageBoxAnswerer::Answer;

namespace {

// Gives null when the voltage row is missing, which voltageRowNeedsControl() relies on.
QComboBox* voltageCombo(const ProbeSettingsView& view)
{
    return view.findChild<SettingsComboBox*>(ProbeSettingsView::VoltageComboName);
}

// The way a probe offers its voltages: a discrete list, or a range (two
// values, min and max) from which the view offers eleven steps.
ProbePtr voltageProbe(const QString& arch, bool continuous, const QList<uint>& values, uint current)
{
    // A continuous range reads values 0 and 1, so the list must hold both. A discrete list may
    // have any length, even none. The current voltage need not be among the values.
    ProbePtr probe = makeProbe(arch);
    if (continuous)
        setContinuousVoltages(*probe, values.at(0), values.at(1), current);
    else
        setDiscreteVoltages(*probe, values, current);
    return probe;
}

} // namespace

// The tests follow a voltage from its text through the list of entries to the stored millivolts. A
// choice above the maximum of the architecture opens a modal question, and choose() returns only
// after it is answered. The object that answers therefore has to exist before the choice is made.
// Later tests call the guard functions directly, without any rows.
class TstProbeVoltage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startViewTest()); }

    void cleanup() { flushDeletes(); }

    // At least one decimal is written, at most three, and trailing zeros beyond the first decimal
    // are dropped: 5000 gives "5.0", 1850 gives "1.85" and 50 gives "0.05".
    void voltageText_data()
    {
        QTest::addColumn<uint>("mv");
        QTest::addColumn<QString>("text");
        QTest::newRow("3.3 V") << 3300u << "3.3";
        QTest::newRow("whole volts") << 5000u << "5.0";
        QTest::newRow("two decimals") << 1850u << "1.85";
        QTest::newRow("three decimals") << 1234u << "1.234";
        QTest::newRow("below one volt") << 50u << "0.05";
        QTest::newRow("zero") << 0u << "0.0";
        QTest::newRow("above ten volts") << 12000u << "12.0";
    }

    void voltageText()
    {
        QFETCH(uint, mv);
        QFETCH(QString, text);
        QCOMPARE(ProbeSettingsView::voltageText(mv), text);
        // Starts with a value no data row expects, so a parser that reports success without
        // writing a result is noticed, also for the row "zero".
        uint parsed = 1;
        QVERIFY(Vexmor::VxpGui::VoltageGuard::parseVoltageText(text, &parsed));
        QCOMPARE(parsed, mv);
    }

    void notAVoltageText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        // Refused rather than rounded: the fourth decimal would be a fraction of a millivolt.
        QTest::newRow("four decimals") << "1.2345";
        QTest::newRow("unit") << "3.3 V";
        QTest::newRow("sign") << "-3.3";
        QTest::newRow("garbage") << "volts";
        // Three hundred digits fit no integer type. The text must be refused and not wrap around
        // to some small voltage.
        QTest::newRow("overlong") << QString(300, QLatin1Char('9'));
    }

    void notAVoltageText()
    {
        QFETCH(QString, text);
        uint mv = 7;
        QVERIFY(!Vexmor::VxpGui::VoltageGuard::parseVoltageText(text, &mv));
        // On failure the output keeps its former value, so a caller never finds half a result in
        // it.
        QCOMPARE(mv, 7u);
    }

    void voltageEntries_data()
    {
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<QList<uint>>("values");
        QTest::addColumn<uint>("current");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("shown");

        QTest::newRow("discrete") << false << QList<uint>{1800, 2500, 3300, 5000} << 3300u
                                  << QStringList{"1.8", "2.5", "3.3", "5.0"} << "3.3";
        QTest::newRow("discrete, two decimals") << false << QList<uint>{1850, 3300} << 1850u
                                                << QStringList{"1.85", "3.3"} << "1.85";
        // A current voltage that is not offered gets an entry of its own, sorted in by value: 2500
        // goes between 1800 and 3300.
        QTest::newRow("discrete, current not offered") << false << QList<uint>{1800, 3300} << 2500u
                                                       << QStringList{"1.8", "2.5", "3.3"} << "2.5";
        // Ten equal steps between the bounds give eleven entries: (5000 - 1800) / 10 = 320, hence
        // 1800, 2120, 2440 and so on up to 5000.
        QTest::newRow("continuous 1.8 to 5.0")
            << true << QList<uint>{1800, 5000} << 2120u
            << QStringList{"1.8", "2.12", "2.44", "2.76", "3.08", "3.4", "3.72", "4.04", "4.36", "4.68", "5.0"}
            << "2.12";
        // 3300 lies between the steps 3080 and 3400, so the list grows to twelve entries.
        QTest::newRow("continuous, current between the steps")
            << true << QList<uint>{1800, 5000} << 3300u
            << QStringList{"1.8", "2.12", "2.44", "2.76", "3.08", "3.3", "3.4", "3.72", "4.04", "4.36", "4.68", "5.0"}
            << "3.3";
        QTest::newRow("continuous 1.8 to 3.3")
            << true << QList<uint>{1800, 3300} << 3300u
            << QStringList{"1.8", "1.95", "2.1", "2.25", "2.4", "2.55", "2.7", "2.85", "3.0", "3.15", "3.3"} << "3.3";
        // The step is rounded down to whole millivolts: (3605 - 1700) / 10 gives 190, and the last
        // entry is 1700 + 10 * 190 = 3600. The list ends below the maximum, never above it.
        QTest::newRow("continuous, maximum not a step")
            << true << QList<uint>{1700, 3605} << 1700u
            << QStringList{"1.7", "1.89", "2.08", "2.27", "2.46", "2.65", "2.84", "3.03", "3.22", "3.41", "3.6"}
            << "1.7";
        QTest::newRow("continuous, equal bounds") << true << QList<uint>{3300, 3300} << 3300u << QStringList{"3.3"}
                                                  << "3.3";
        // Reversed bounds offer no steps. What remains is the entry for the current voltage.
        QTest::newRow("continuous, reversed bounds") << true << QList<uint>{3300, 1800} << 2500u
                                                     << QStringList{"2.5"} << "2.5";
    }

    void voltageEntries()
    {
        QFETCH(bool, continuous);
        QFETCH(QList<uint>, values);
        QFETCH(uint, current);
        QFETCH(QStringList, entries);
        QFETCH(QString, shown);

        ProbeSettingsView view;
        view.setProbe(voltageProbe(QStringLiteral("Jorun"), continuous, values, current));
        QComboBox* combo = voltageCombo(view);
        QVERIFY(combo);
        // The function has to be named in full because the fetched variable "entries" hides it
        // here.
        QCOMPARE(ProbeFixture::entries(combo), entries);
        QCOMPARE(combo->currentText(), shown);
        // Each entry carries its millivolts as item data, and its text must be the text of exactly
        // that number. A choice can then store the number without going through the text.
        for (int i = 0; i < combo->count(); ++i)
            QCOMPARE(ProbeSettingsView::voltageText(combo->itemData(i).toUInt()), combo->itemText(i));
    }

    void noCurrentVoltageShowsNoEntry()
    {
        ProbePtr probe = voltageProbe(QStringLiteral("Tolva 4"), false, {1800, 3300}, 0);
        // Removes the parameter instead of leaving it at 0. A missing voltage must neither add an
        // entry "0.0" nor select one of the offered voltages.
        probe->params.remove(Param::CurrentVoltage);
        ProbeSettingsView view;
        view.setProbe(probe);
        QCOMPARE(ProbeFixture::entries(voltageCombo(view)), (QStringList{"1.8", "3.3"}));
        QCOMPARE(voltageCombo(view)->currentIndex(), -1);
    }

    void voltageRowNeedsControl_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("not supported") << false << true;
        QTest::newRow("not enabled") << true << false;
    }

    // Both flags are required. Each data row clears one of them and leaves the other set, and
    // either alone hides the row.
    void voltageRowNeedsControl()
    {
        QFETCH(bool, supported);
        QFETCH(bool, enabled);
        ProbePtr probe = makeProbe(QStringLiteral("Tolva 4"));
        probe->setParam(Param::VoltageControlSupported, supported);
        probe->setParam(Param::VoltageControlEnabled, enabled);
        ProbeSettingsView view;
        view.setProbe(probe);
        QVERIFY(!row(view, ProbeSettingsView::VoltageSetting));
        QVERIFY(!voltageCombo(view));
    }

    void choosingAVoltage_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<QList<uint>>("values");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<uint>("stored");

        // Rows that expect no question still answer Cancel. Should a question appear after all,
        // the choice would be refused, and the stored voltage would differ as well as the count.
        const QList<uint> discrete{1800, 2500, 3300, 3600, 5000};
        QTest::newRow("within the maximum") << "Tolva 4" << false << discrete << "2.5" << Answer::Cancel << 0 << 2500u;
        // The maximum itself is allowed: 3600 is stored without a question.
        QTest::newRow("exactly the maximum") << "Tolva 4" << false << discrete << "3.6" << Answer::Cancel << 0 << 3600u;
        QTest::newRow("two decimals, exact") << "Tolva 4" << false << QList<uint>{1850, 3300} << "1.85"
                                             << Answer::Cancel << 0 << 1850u;
        QTest::newRow("a continuous step, exact") << "Jorun" << true << QList<uint>{1800, 5000} << "2.12"
                                                  << Answer::Cancel << 0 << 2120u;
        QTest::newRow("above the maximum, Ok") << "Tolva 4" << false << discrete << "5.0" << Answer::Ok << 1 << 5000u;
        QTest::newRow("above the maximum, Cancel") << "Tolva 4" << false << discrete << "5.0" << Answer::Cancel << 1
                                                   << 3300u;
        QTest::newRow("above the maximum, closed") << "Tolva 4" << false << discrete << "5.0" << Answer::Close << 1
                                                   << 3300u;
        // The limit depends on the architecture: 3.6 passes for Tolva 4 but is asked about here.
        // The 3300 stored after Cancel is the voltage the probe started with.
        QTest::newRow("Wrenlo stops at 3.3 V") << "Wrenlo" << false << discrete << "3.6" << Answer::Cancel << 1
                                               << 3300u;
    }

    void choosingAVoltage()
    {
        QFETCH(QString, arch);
        QFETCH(bool, continuous);
        QFETCH(QList<uint>, values);
        QFETCH(QString, chosen);
        QFETCH(Answer, answer);
        QFETCH(int, questions);
        QFETCH(uint, stored);

        const ProbePtr probe = voltageProbe(arch, continuous, values, 3300);
        QWidget window;
        auto* view = new ProbeSettingsView(&window);
        view->setProbe(probe);
        // Created after setProbe(), so only signals caused by the choice are counted.
        QSignalSpy updated(view, &ProbeSettingsView::voltageUpdated);
        MessageBoxAnswerer answerer(answer);

        choose(voltageCombo(*view), chosen);
        QCOMPARE(answerer.boxes(), questions);
        QCOMPARE(probe->getParam(Param::CurrentVoltage).toUInt(), stored);
        // After a refusal the box has to return to the stored voltage, as it would otherwise show
        // 5.0 while the probe keeps 3300.
        QCOMPARE(voltageCombo(*view)->currentText(), ProbeSettingsView::voltageText(stored));
        // No data row chooses 3.3, so a stored 3300 means that the choice was refused. Then the
        // probe stays unmodified and no signal is sent.
        const bool applied = stored != 3300u || chosen == QLatin1String("3.3");
        QCOMPARE(probe->modified, applied);
        QCOMPARE(updated.count(), applied ? 1 : 0);
        if (applied)
            QCOMPARE(updated.at(0).at(0).toUInt(), stored);
        if (questions)
            QVERIFY2(answerer.lastText().contains(QStringLiteral("Voltage is set to %1 V.").arg(chosen)),
                     qPrintable(answerer.lastText()));
    }

    // A rebuild for another probe while the question is open drops the choice.
    void probeChangedDuringTheQuestion()
    {
        const ProbePtr first = makeProbe(QStringLiteral("Tolva 4"));
        // Same family and product as the first probe, but another last argument, so the two differ
        // as probes while offering the same voltages.
        const ProbePtr second = makeProbe(QStringLiteral("Tolva 4"), {"SWD"}, "SWD", "Tarrik3", "Tarrik3-FFFF");
        ProbeSettingsView view;
        view.setProbe(first);
        QSignalSpy updated(&view, &ProbeSettingsView::voltageUpdated);
        // The callback runs while the question is open, that is, in the middle of choose().
        DialogDriver::ModalAnswer<QMessageBox> answer([&](QMessageBox* box) {
            // The rebuild may close and destroy the question, so the box is used afterwards only
            // if this pointer still holds it.
            const QPointer<QMessageBox> question(box);
            view.setProbe(second);
            // If the question is still open it is confirmed with Ok, the harder case: even a
            // confirmed voltage must reach neither the first probe nor the second.
            if (question && question->isVisible())
                question->button(QMessageBox::Ok)->click();
        });
        choose(voltageCombo(view), QStringLiteral("5.0"));
        QVERIFY2(answer.answered(), qPrintable(answer.failure()));
        QCOMPARE(updated.count(), 0);
        QCOMPARE(first->getParam(Param::CurrentVoltage).toUInt(), 3300u);
        QCOMPARE(second->getParam(Param::CurrentVoltage).toUInt(), 3300u);
        QVERIFY(!first->modified && !second->modified);
    }

    void confirmedVoltageIsNotAskedAgain()
    {
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 4"));
        ProbeSettingsView view;
        view.setProbe(probe);
        {
            MessageBoxAnswerer answerer(Answer::Ok);
            choose(voltageCombo(view), QStringLiteral("5.0"));
            QCOMPARE(answerer.boxes(), 1);
        }
        // Goes back to an allowed voltage so that choosing 5.0 again is a change. The answerer
        // above is gone by now, and this step needs none.
        choose(voltageCombo(view), QStringLiteral("3.3"));
        {
            // Set to Cancel on purpose: 5000 can only be stored if the question is not asked at
            // all.
            MessageBoxAnswerer answerer(Answer::Cancel);
            choose(voltageCombo(view), QStringLiteral("5.0"));
            QCOMPARE(answerer.boxes(), 0);
            QCOMPARE(probe->getParam(Param::CurrentVoltage).toUInt(), 5000u);
        }
        // Another architecture asks again.
        probe->setCurrentTargetArch(QStringLiteral("Selka"));
        // The maximum and the remembered answers go by architecture, so the view is rebuilt before
        // the next choice.
        view.setProbe(probe);
        choose(voltageCombo(view), QStringLiteral("3.3"));
        {
            MessageBoxAnswerer answerer(Answer::Cancel);
            choose(voltageCombo(view), QStringLiteral("5.0"));
            QCOMPARE(answerer.boxes(), 1);
            QCOMPARE(probe->getParam(Param::CurrentVoltage).toUInt(), 3300u);
        }
    }

    // Each limit is tested at its edge: 3600 passes for Tolva 4 and 3601 does not.
    void isVoltageAllowed_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<uint>("mv");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("Tolva 4 at its maximum") << "Tolva 4" << 3600u << true;
        QTest::newRow("Tolva 4 above") << "Tolva 4" << 3601u << false;
        QTest::newRow("Jorun at 5 V") << "Jorun" << 5000u << true;
        QTest::newRow("Ostrel above 5 V") << "Ostrel" << 5001u << false;
        QTest::newRow("Wrenlo at 3.3 V") << "Wrenlo" << 3300u << true;
        QTest::newRow("Wrenlo at 3.4 V") << "Wrenlo" << 3400u << false;
    }

    void isVoltageAllowed()
    {
        QFETCH(QString, arch);
        QFETCH(uint, mv);
        QFETCH(bool, allowed);
        // No probe is set in this view: the check works only from the probe and the voltage passed
        // to it and changes nothing in the view.
        const ProbeSettingsView view;
        QCOMPARE(view.isVoltageAllowed(*makeProbe(arch), mv), allowed);
    }

    void askedVoltageIsRemembered()
    {
        ProbeSettingsView view;
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 4"));
        {
            MessageBoxAnswerer answerer(Answer::Cancel);
            // A refusal is not remembered as a permission: the voltage stays forbidden and can be
            // asked about again.
            QVERIFY(!view.askOverVoltage(*probe, 5000));
            QCOMPARE(answerer.boxes(), 1);
            QVERIFY(!view.isVoltageAllowed(*probe, 5000));
        }
        {
            MessageBoxAnswerer answerer(Answer::Ok);
            QVERIFY(view.askOverVoltage(*probe, 5000));
            QCOMPARE(answerer.boxes(), 1);
        }
        QVERIFY(view.isVoltageAllowed(*probe, 5000));
        // The answer holds for exactly 5000. Even the lower 4000 is above the maximum of 3600 and
        // would need a question of its own.
        QVERIFY(!view.isVoltageAllowed(*probe, 4000));
        const ProbePtr other = makeProbe(QStringLiteral("Tolva 4"), {"SWD"}, "SWD", "Tarrik3", "Tarrik3-FFFF");
        QVERIFY(!view.isVoltageAllowed(*other, 5000));
        // The permission is tied to the architecture too. It does not apply to Selka, but it is
        // kept and holds again once the probe returns to Tolva 4.
        probe->setCurrentTargetArch(QStringLiteral("Selka"));
        QVERIFY(!view.isVoltageAllowed(*probe, 5000));
        probe->setCurrentTargetArch(QStringLiteral("Tolva 4"));
        QVERIFY(view.isVoltageAllowed(*probe, 5000));
        // Each view keeps its own answers.
        QVERIFY(!ProbeSettingsView().isVoltageAllowed(*probe, 5000));
    }

    void highestSafeVoltage_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<QList<uint>>("values");
        QTest::addColumn<uint>("highest");
        const QList<uint> discrete{1800, 2500, 3300, 5000};
        // The result is the highest offered voltage within the limit, not the limit itself: 3300
        // is offered, 3600 is not.
        QTest::newRow("Tolva 4, discrete") << "Tolva 4" << false << discrete << 3300u;
        QTest::newRow("Jorun, discrete") << "Jorun" << false << discrete << 5000u;
        // The steps are 320 apart: 3400 is within 3600 and the next one, 3720, is above it.
        QTest::newRow("Tolva 4, continuous") << "Tolva 4" << true << QList<uint>{1800, 5000} << 3400u;
        QTest::newRow("Wrenlo, continuous") << "Wrenlo" << true << QList<uint>{1800, 3300} << 3300u;
        // Zero means that no offered voltage is allowed, so a caller has to check for it before
        // applying the result.
        QTest::newRow("nothing safe") << "Tolva 4" << false << QList<uint>{5000} << 0u;
        QTest::newRow("nothing offered") << "Tolva 4" << false << QList<uint>{} << 0u;
    }

    void highestSafeVoltage()
    {
        QFETCH(QString, arch);
        QFETCH(bool, continuous);
        QFETCH(QList<uint>, values);
        QFETCH(uint, highest);
        const ProbeSettingsView view;
        // The current voltage is 3300 in every row, yet "nothing safe" expects 0. Unlike the combo
        // box, this search looks only at the offered voltages.
        QCOMPARE(view.highestSafeVoltage(*voltageProbe(arch, continuous, values, 3300)), highest);
    }
};

QTEST_MAIN(TstProbeVoltage)
#include "tst_probevoltage.moc"
