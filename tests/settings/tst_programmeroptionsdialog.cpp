// The programmer options dialog: what it shows, what OK, Cancel and closing
// do with the options and their settings, and the ports it refuses.
#include "gui/settings/programmeroptionsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::VxpGui::ProgrammerOptionsDialog;

namespace {

// These tests read and write the settings through these literal keys, without asking the model for
// them. If the dialog stores under any other spelling, the checks through storedMode() and
// storedPort() fail.
const QString ModeKey = QStringLiteral("PogrammerOptions/upgrade_fw_mode");
const QString PortKey = QStringLiteral("PogrammerOptions/openocd_telnet_port");

// The dialog's editors, looked up once by object name. The pointers own nothing and are good only
// while the dialog lives. Several tests go on using them after a second show, so the dialog must
// keep its widgets from one show to the next.
struct Editors
{
    // findChild() gives null for a name it can't find, and nothing here stops on that. form()
    // checks complete(); the other tests use the pointers straight away.
    explicit Editors(const ProgrammerOptionsDialog& dialog)
        : mode(dialog.findChild<QComboBox*>(ProgrammerOptionsDialog::UpgradeModeComboName))
        , port(dialog.findChild<QLineEdit*>(ProgrammerOptionsDialog::TelnetPortEditName))
        , message(dialog.findChild<QLabel*>(ProgrammerOptionsDialog::PortMessageName))
        , buttons(dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    {
    }

    bool complete() const { return mode && port && message && buttons; }
    // Clicks the real button, so the dialog's own wiring from button to handler is part of what is
    // tested.
    void ok() const { buttons->button(QDialogButtonBox::Ok)->click(); }
    void cancel() const { buttons->button(QDialogButtonBox::Cancel)->click(); }

    QComboBox* mode;
    QLineEdit* port;
    QLabel* message;
    QDialogButtonBox* buttons;
};

// A missing key reads as an empty string, which portRange() uses to show that no mode was stored.
QString storedMode()
{
    return QSettings().value(ModeKey).toString();
}

// Returned as a QVariant so that a missing key, which is invalid, can be told from a stored
// number. After toInt() both a missing key and a stored 0 would be 0.
QVariant storedPort()
{
    return QSettings().value(PortKey);
}

} // namespace

// Each test builds its own model and dialog, acts on the editors as a user would, and then
// compares three places: the dialog, the model and QSettings. An edit has to stay in the dialog
// until OK carries it to the other two.
class TstProgrammerOptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    // A default-constructed QSettings finds its storage by these two names, so they must be set
    // before init() or any test opens one.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vexmor"));
        QCoreApplication::setApplicationName(QStringLiteral("Vexmor Programmer 4.2"));
    }

    // Qt Test runs this before each test function and each data row. Without it a port stored by
    // one row would be read as the starting value of the next.
    void init() { QSettings().clear(); }

    void form()
    {
        ProgrammerOptionsModel model;
        ProgrammerOptionsDialog dialog(model);
        QCOMPARE(dialog.objectName(), QStringLiteral("ProgrammerOptionsDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Programmer Options"));
        QVERIFY(dialog.isModal());
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

        auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("m_options_table_view"));
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Name"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Upgrade Firmware"));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("OpenOCD Telnet Port"));

        const Editors editors(dialog);
        QVERIFY(editors.complete());
        // The editors found by name must be the very widgets set into the Value column, not just
        // equal ones, so the pointers are compared.
        QCOMPARE(table->cellWidget(0, 1), editors.mode);
        QCOMPARE(table->cellWidget(1, 1), editors.port);
        QCOMPARE(editors.mode->count(), 3);
        QCOMPARE(editors.mode->itemText(0), QStringLiteral("Automatically"));
        QCOMPARE(editors.mode->itemText(1), QStringLiteral("Show Pop-Up"));
        QCOMPARE(editors.mode->itemText(2), QStringLiteral("Ignore"));
        // The dialog isn't shown here, so isVisible() would be false for any child. isVisibleTo()
        // asks whether the label would appear once the dialog does.
        QVERIFY(!editors.message->isVisibleTo(&dialog));
    }

    // init() has emptied the settings, so what appears here are the defaults: the second entry of
    // the list and port 4445. The refusal and cancel tests compare with the same two values.
    void firstShowHasTheDefaults()
    {
        ProgrammerOptionsModel model;
        ProgrammerOptionsDialog dialog(model);
        dialog.show();
        const Editors editors(dialog);
        QCOMPARE(editors.mode->currentText(), QStringLiteral("Show Pop-Up"));
        QCOMPARE(editors.port->text(), QStringLiteral("4445"));
    }

    void okStoresBoth()
    {
        ProgrammerOptionsModel model;
        ProgrammerOptionsDialog dialog(model);
        dialog.show();
        const Editors editors(dialog);
        editors.mode->setCurrentIndex(editors.mode->findText(QStringLiteral("Ignore")));
        editors.port->setText(QStringLiteral("5555"));
        editors.ok();

        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(model.getUpgradeFwMode(), QStringLiteral("Ignore"));
        // The raw option and the getter are both checked: the map holds a QVariant, while
        // getTelnetPort() gives an unsigned number, hence 5555u.
        QCOMPARE(model.options.value(ProgrammerOptionsModel::TelnetPortOption), QVariant(5555));
        QCOMPARE(model.getTelnetPort(), 5555u);
        QCOMPARE(storedMode(), QStringLiteral("Ignore"));
        // Compared as an int because some QSettings backends hand a number back as a string.
        QCOMPARE(storedPort().toInt(), 5555);
        // Shown again, it shows what is stored.
        dialog.show();
        QCOMPARE(editors.mode->currentText(), QStringLiteral("Ignore"));
        QCOMPARE(editors.port->text(), QStringLiteral("5555"));
    }

    void editsDroppedByCancelAndClose_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window closed") << "close";
    }

    // All three ways of leaving must act alike: the edits reach neither the model nor the
    // settings, and the next show starts from the stored values again.
    void editsDroppedByCancelAndClose()
    {
        QFETCH(QString, how);
        ProgrammerOptionsModel model;
        ProgrammerOptionsDialog dialog(model);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const Editors editors(dialog);
        // Index 0 is "Automatically" and 6000 is not the default port, so either edit would be
        // noticed if it leaked.
        editors.mode->setCurrentIndex(0);
        editors.port->setText(QStringLiteral("6000"));
        if (how == QLatin1String("cancel"))
            editors.cancel();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();

        QVERIFY(!dialog.isVisible());
        QCOMPARE(model.getUpgradeFwMode(), QStringLiteral("Show Pop-Up"));
        QCOMPARE(model.getTelnetPort(), 4445u);
        // Stronger than comparing with 4445: leaving without OK must not even write the default.
        QVERIFY(!storedPort().isValid());
        dialog.show();
        QCOMPARE(editors.mode->currentText(), QStringLiteral("Show Pop-Up"));
        QCOMPARE(editors.port->text(), QStringLiteral("4445"));
    }

    // Each show reads the settings again, so a change made elsewhere shows.
    void showReadsTheSettings()
    {
        ProgrammerOptionsModel model;
        ProgrammerOptionsDialog dialog(model);
        // Written after the model and the dialog were constructed, so the values can reach the
        // editors only if show() reads the settings.
        QSettings().setValue(ModeKey, QStringLiteral("Automatically"));
        QSettings().setValue(PortKey, 7000);
        dialog.show();
        const Editors editors(dialog);
        QCOMPARE(editors.mode->currentText(), QStringLiteral("Automatically"));
        QCOMPARE(editors.port->text(), QStringLiteral("7000"));
    }

    void portRange_data()
    {
        QTest::addColumn<QString>("text");
        // 0 can stand for a refusal because it lies outside the allowed 1 to 65535;
        // parseTelnetPort() returns it for the same purpose.
        QTest::addColumn<int>("port"); // 0: refused
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("blanks around") << " 8080 " << 8080;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("above the range") << "70000" << 0;
        QTest::newRow("just above") << "65536" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("blank") << "   " << 0;
        QTest::newRow("negative") << "-1" << 0;
        QTest::newRow("garbage") << "telnet" << 0;
        // Read with its prefix this would be 4096, well inside the range, but only decimal digits
        // are accepted.
        QTest::newRow("hexadecimal") << "0x1000" << 0;
        QTest::newRow("trailing garbage") << "4445abc" << 0;
        QTest::newRow("overlong") << QString(4000, QLatin1Char('4')) << 0;
        // The value is 4445 and in range, yet the text is refused, so its length counts as well as
        // its value.
        QTest::newRow("overlong zeros") << "0000000000004445" << 0;
    }

    void portRange()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        ProgrammerOptionsModel model;
        ProgrammerOptionsDialog dialog(model);
        dialog.show();
        const Editors editors(dialog);
        editors.mode->setCurrentIndex(editors.mode->findText(QStringLiteral("Ignore")));
        // setText() isn't held back by a line edit's validator, so texts that can't be typed still
        // reach the check behind OK.
        editors.port->setText(text);
        editors.ok();

        QCOMPARE(ProgrammerOptionsDialog::parseTelnetPort(text), uint(port));
        if (port) {
            QVERIFY(!dialog.isVisible());
            QCOMPARE(storedPort().toInt(), port);
            QCOMPARE(model.getTelnetPort(), uint(port));
            return;
        }
        // Nothing stored, the dialog still open and saying why.
        QVERIFY(dialog.isVisible());
        QVERIFY(editors.message->isVisible());
        QVERIFY(editors.message->text().contains(QStringLiteral("1 to 65535")));
        QCOMPARE(editors.port->text(), text);
        QCOMPARE(model.getTelnetPort(), 4445u);
        // The mode was changed to "Ignore" as well. A refused port must hold back the valid mode
        // too, so OK stores both options or neither.
        QCOMPARE(model.getUpgradeFwMode(), QStringLiteral("Show Pop-Up"));
        QVERIFY(!storedPort().isValid());
        QVERIFY(!storedMode().size());

        // Mended, OK goes through.
        editors.port->setText(QStringLiteral("4446"));
        editors.ok();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(storedPort().toInt(), 4446);
        // The message belongs to the refused attempt; a new show must not bring it back.
        dialog.show();
        QVERIFY(!editors.message->isVisible());
    }

    // What the user can type at all.
    void portEditorTakesDigitsOnly()
    {
        ProgrammerOptionsModel model;
        ProgrammerOptionsDialog dialog(model);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const Editors editors(dialog);
        editors.port->clear();
        editors.port->setFocus();
        // Real key presses pass through the editor's input check, unlike setText(). Of these keys
        // the digits are 4, 4, 4, 5, 1, 2, 3, 4; the letters, the minus and the point are dropped,
        // and the field is full after five digits, which leaves 44451.
        QTest::keyClicks(editors.port, QStringLiteral("4a4-4.5x1234"));
        QCOMPARE(editors.port->text(), QStringLiteral("44451"));
    }

    // A stored mode that matches no entry leaves the combo box without a selection and appears as
    // its placeholder. OK must then write the old text back, not an empty one, even though the
    // port was changed.
    void unknownStoredModeIsKept()
    {
        QSettings().setValue(ModeKey, QStringLiteral("Automatiquement"));
        ProgrammerOptionsModel model;
        ProgrammerOptionsDialog dialog(model);
        dialog.show();
        const Editors editors(dialog);
        QCOMPARE(editors.mode->currentIndex(), -1);
        QCOMPARE(editors.mode->placeholderText(), QStringLiteral("Automatiquement"));

        editors.port->setText(QStringLiteral("4500"));
        editors.ok();
        QCOMPARE(storedMode(), QStringLiteral("Automatiquement"));
        QCOMPARE(model.getUpgradeFwMode(), QStringLiteral("Automatiquement"));
        QCOMPARE(storedPort().toInt(), 4500);

        // Until the user picks an entry.
        dialog.show();
        // Storing a new port didn't turn the unknown mode into one of the entries; only the pick
        // below replaces it.
        QCOMPARE(editors.mode->currentIndex(), -1);
        editors.mode->setCurrentIndex(editors.mode->findText(QStringLiteral("Ignore")));
        editors.ok();
        QCOMPARE(storedMode(), QStringLiteral("Ignore"));
    }
};

// Generates main() with the application object and runs the private slots. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstProgrammerOptionsDialog)
#include "tst_programmeroptionsdialog.moc"
