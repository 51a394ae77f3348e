// The programmer options and their settings.
#include "model/programmeroptionsmodel.h"

#include <QSettings>
#include <QtTest>

using namespace Vexmor::Model;

class TstOptions : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots. QSettings objects created without arguments find their
    // storage through these two names, so they must be set before the first one is used.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vexmor"));
        QCoreApplication::setApplicationName(QStringLiteral("Vexmor Programmer 4.2"));
    }

    // Runs before each test function and each data row, so no stored value carries over from one
    // to the next.
    void init() { QSettings().clear(); }

    void defaults()
    {
        const ProgrammerOptionsModel model;
        QCOMPARE(model.getUpgradeFwMode(), QStringLiteral("Show Pop-Up"));
        QCOMPARE(model.options.value(ProgrammerOptionsModel::TelnetPortOption), QVariant(4445));
        // The option and the getter are separate: the getter follows the options map when the
        // settings are written.
        QCOMPARE(model.getTelnetPort(), 4445u);
    }

    void writtenOptionsAreReadBack_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("port");
        QTest::newRow("automatic") << ProgrammerOptionsModel::UpgradeFwModeAuto << 5000;
        QTest::newRow("ignore, port 0") << ProgrammerOptionsModel::UpgradeFwModeIgnoreOption << 0;
        // The mode is stored as plain text and not checked against the known ones.
        QTest::newRow("unknown mode kept") << QStringLiteral("Sometimes") << 65535;
    }

    void writtenOptionsAreReadBack()
    {
        QFETCH(QString, mode);
        QFETCH(int, port);
        {
            ProgrammerOptionsModel model;
            model.options[ProgrammerOptionsModel::UpgradeModeOption] = mode;
            model.options[ProgrammerOptionsModel::TelnetPortOption] = port;
            model.writeSettings();
        }
        QSettings settings;
        // The keys are spelled out to check the stored form itself. Reading back through the model
        // alone would not notice a renamed key.
        QCOMPARE(settings.value(QStringLiteral("PogrammerOptions/upgrade_fw_mode")).toString(), mode);
        QCOMPARE(settings.value(QStringLiteral("PogrammerOptions/openocd_telnet_port")).toInt(), port);
        const ProgrammerOptionsModel reread;
        QCOMPARE(reread.getUpgradeFwMode(), mode);
        QCOMPARE(reread.getTelnetPort(), static_cast<uint>(port));
    }

    void storedPortThatIsNotANumberReadsAsZero()
    {
        // The text cannot be converted to a number. The result is 0 and not the default of 4445,
        // which applies when nothing is stored.
        QSettings().setValue(QStringLiteral("PogrammerOptions/openocd_telnet_port"), QStringLiteral("telnet"));
        QCOMPARE(ProgrammerOptionsModel().getTelnetPort(), 0u);
    }

    void missingModeIsStoredEmpty()
    {
        {
            ProgrammerOptionsModel model;
            // Removing an option does not bring its default back. writeSettings() stores an empty
            // value for it, and on the next read that value counts as present, giving an empty
            // mode and port 0.
            model.options.remove(ProgrammerOptionsModel::UpgradeModeOption);
            model.options.remove(ProgrammerOptionsModel::TelnetPortOption);
            model.writeSettings();
            QCOMPARE(model.getTelnetPort(), 0u);
        }
        const ProgrammerOptionsModel reread;
        QCOMPARE(reread.getUpgradeFwMode(), QString());
        QCOMPARE(reread.getTelnetPort(), 0u);
    }

    void editsReachStorageAndWorkerOnlyWhenWritten()
    {
        {
            ProgrammerOptionsModel model;
            model.options[ProgrammerOptionsModel::TelnetPortOption] = 6000;
            model.options[ProgrammerOptionsModel::UpgradeModeOption] = ProgrammerOptionsModel::UpgradeFwModeAuto;
            // The worker's view changes with writeSettings(), as the dialog's OK does.
            QCOMPARE(model.getTelnetPort(), 4445u);
        }
        const ProgrammerOptionsModel reread;
        QCOMPARE(reread.getTelnetPort(), 4445u);
        QCOMPARE(reread.getUpgradeFwMode(), QStringLiteral("Show Pop-Up"));
        // Neither the edit nor the end of the model's life writes anything, so the key must not
        // exist.
        QVERIFY(!QSettings().contains(QStringLiteral("PogrammerOptions/upgrade_fw_mode")));
    }
};

QTEST_GUILESS_MAIN(TstOptions)
#include "tst_options.moc"
