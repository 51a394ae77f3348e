/*
 * Shows two programmer options in a table with one editor per row and moves their values between
 * these editors and the options map of a model that the caller owns and must keep alive. Each show
 * has the model read its settings and then fills the editors through updateTableView. OK goes the
 * other way: the port is checked first, then both values enter the map, the model writes them and
 * the dialog closes. Cancelling and closing refill the editors from the map, which the editors
 * themselves do not touch before OK.
 */
#include "gui/settings/programmeroptionsdialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Vexmor {
namespace VxpGui {

using Model::ProgrammerOptionsModel;

const QString ProgrammerOptionsDialog::Tag = QStringLiteral("ProgrammerOptionsDialog");
const QString ProgrammerOptionsDialog::UpgradeModeComboName = QStringLiteral("m_upgrade_mode_combo");
const QString ProgrammerOptionsDialog::TelnetPortEditName = QStringLiteral("m_telnet_port_edit");
const QString ProgrammerOptionsDialog::PortMessageName = QStringLiteral("m_port_message_label");

namespace {

constexpr int InitialWidth = 400;
constexpr int InitialHeight = 172;
// These row numbers place both the name item and its editor. They have to stay below the row count
// given in setupUi, because QTableWidget does not store items outside its rows.
constexpr int UpgradeModeRow = 0;
constexpr int TelnetPortRow = 1;

// The options model keeps its texts untranslated; they are shown, stored and
// compared translated.
QString optionText(const QString& source)
{
    // The context string has to match the one in the translation files; when no translation is
    // found, translate returns the source text unchanged.
    return QCoreApplication::translate("Vexmor::Model::ProgrammerOptionsModel", source.toUtf8().constData());
}

} // namespace

// Raw pointers to the dialog's widgets. The widgets belong to the dialog through Qt's parent
// chain, so destroying the Form deletes none of them.
struct ProgrammerOptionsDialog::Form
{
    QVBoxLayout* verticalLayout_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QTableWidget* m_options_table_view = nullptr;
    QLabel* m_port_message_label = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    // This and the port editor are still null after setupUi; the constructor creates them and must
    // do so before updateTableView first runs.
    QComboBox* m_upgrade_mode_combo = nullptr;
    QLineEdit* m_telnet_port_edit = nullptr;

    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("ProgrammerOptionsDialog"));
        dialog->resize(InitialWidth, InitialHeight);
        dialog->setModal(true);

        verticalLayout_2 = new QVBoxLayout(dialog);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        // Created without a parent; addLayout below puts it under the dialog's outer layout, which
        // then owns it.
        verticalLayout = new QVBoxLayout();
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        m_options_table_view = new QTableWidget(dialog);
        m_options_table_view->setColumnCount(2);
        m_options_table_view->setRowCount(2);
        m_options_table_view->setObjectName(QStringLiteral("m_options_table_view"));
        m_options_table_view->setCornerButtonEnabled(false);
        m_options_table_view->horizontalHeader()->setHighlightSections(false);
        m_options_table_view->verticalHeader()->setVisible(false);
        m_options_table_view->verticalHeader()->setHighlightSections(false);
        verticalLayout->addWidget(m_options_table_view);

        m_port_message_label = new QLabel(dialog);
        m_port_message_label->setObjectName(PortMessageName);
        m_port_message_label->setWordWrap(true);
        m_port_message_label->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
        // A hidden label takes no room in the layout, so the message appears below the table only
        // once onOkClicked refuses a port.
        m_port_message_label->hide();
        verticalLayout->addWidget(m_port_message_label);
        verticalLayout_2->addLayout(verticalLayout);

        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        verticalLayout_2->addWidget(buttonBox);

        dialog->setWindowTitle(QCoreApplication::translate("ProgrammerOptionsDialog", "Programmer Options"));
    }
};

ProgrammerOptionsDialog::ProgrammerOptionsDialog(ProgrammerOptionsModel& m, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Form>())
    , model(&m)
{
    ui->setupUi(this);
    // Takes the "?" button out of the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QTableWidget* table = ui->m_options_table_view;
    table->setHorizontalHeaderItem(0, new QTableWidgetItem(tr("Name")));
    table->setHorizontalHeaderItem(1, new QTableWidgetItem(tr("Value")));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    table->setItem(UpgradeModeRow, 0, new QTableWidgetItem(optionText(ProgrammerOptionsModel::UpgradeFirmwareOptionName)));
    table->setItem(TelnetPortRow, 0, new QTableWidgetItem(optionText(ProgrammerOptionsModel::TelnetPortOptionName)));

    ui->m_upgrade_mode_combo = new QComboBox(table);
    ui->m_upgrade_mode_combo->setObjectName(UpgradeModeComboName);
    ui->m_upgrade_mode_combo->addItems({optionText(ProgrammerOptionsModel::UpgradeFwModeAuto),
                                        optionText(ProgrammerOptionsModel::UpgradeFwModeShowPopup),
                                        optionText(ProgrammerOptionsModel::UpgradeFwModeIgnoreOption)});
    // The table takes ownership of a cell widget, so neither editor needs to be deleted here.
    table->setCellWidget(UpgradeModeRow, 1, ui->m_upgrade_mode_combo);

    ui->m_telnet_port_edit = new QLineEdit(table);
    ui->m_telnet_port_edit->setObjectName(TelnetPortEditName);
    // The validator limits typing but still lets unfinished input stand, such as an empty field or
    // "0". That is why onOkClicked parses the text again.
    ui->m_telnet_port_edit->setValidator(new QIntValidator(MinTelnetPort, MaxTelnetPort, ui->m_telnet_port_edit));
    table->setCellWidget(TelnetPortRow, 1, ui->m_telnet_port_edit);
    // textEdited comes only from the user's typing and not from setText, so the message goes away
    // with the first correction.
    connect(ui->m_telnet_port_edit, &QLineEdit::textEdited, ui->m_port_message_label, &QLabel::hide);

    updateTableView();

    // OK closes the dialog only once the port is valid.
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &ProgrammerOptionsDialog::onOkClicked);
    // Slots run in the order they were connected, so the dialog is closed first and its editors
    // are refilled afterwards. Escape calls reject without this signal; the next showEvent then
    // reloads the editors.
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &ProgrammerOptionsDialog::onCancelClicked);
}

// Defined here, where Form is a complete type, because the unique_ptr needs that to delete it.
ProgrammerOptionsDialog::~ProgrammerOptionsDialog() = default;

uint ProgrammerOptionsDialog::parseTelnetPort(const QString& text)
{
    // At most five digits keeps the number at 99999 or below, so toUInt cannot overflow. Signs,
    // inner spaces and hexadecimal fail the pattern. For example " 4444 " gives 4444 and "00080"
    // gives 80, while "70000" passes the pattern and is then turned into 0 by the range check.
    static const QRegularExpression DigitsExp(QStringLiteral("^\\d{1,5}$"));
    const QString trimmed = text.trimmed();
    if (!DigitsExp.match(trimmed).hasMatch())
        return 0;
    const uint port = trimmed.toUInt();
    return port >= MinTelnetPort && port <= MaxTelnetPort ? port : 0;
}

void ProgrammerOptionsDialog::updateTableView()
{
    const QString mode = model->options.value(ProgrammerOptionsModel::UpgradeModeOption).toString();
    QComboBox* combo = ui->m_upgrade_mode_combo;
    // A stored mode that is none of the entries (written in another
    // language, say) is shown as it is and kept unless the user picks one.
    combo->setPlaceholderText(mode);
    // findText gives -1 for an unknown mode, and with no current entry the combo box shows the
    // placeholder text set above.
    combo->setCurrentIndex(combo->findText(mode));

    // A port that is missing from the map or not numeric shows as 0, which onOkClicked refuses
    // until it is replaced.
    ui->m_telnet_port_edit->setText(
        QString::number(model->options.value(ProgrammerOptionsModel::TelnetPortOption).toUInt()));
    ui->m_port_message_label->hide();
}

void ProgrammerOptionsDialog::onOkClicked()
{
    const QString text = ui->m_telnet_port_edit->text();
    // Checked before anything is written, so a refused port leaves the stored upgrade mode
    // untouched as well.
    const uint port = parseTelnetPort(text);
    if (port == 0) {
        ui->m_port_message_label->setText(
            tr("The OpenOCD telnet port must be a whole number from %1 to %2.").arg(MinTelnetPort).arg(MaxTelnetPort));
        ui->m_port_message_label->show();
        ui->m_telnet_port_edit->setFocus();
        ui->m_telnet_port_edit->selectAll();
        // The text is cut to 32 characters to keep a long paste out of the log.
        qWarning().noquote() << Tag << "telnet port not accepted:" << text.left(32);
        return;
    }

    // Index -1 means the user has not replaced an unknown stored mode; currentText must not
    // overwrite it then.
    if (ui->m_upgrade_mode_combo->currentIndex() >= 0)
        model->options[ProgrammerOptionsModel::UpgradeModeOption] = ui->m_upgrade_mode_combo->currentText();
    model->options[ProgrammerOptionsModel::TelnetPortOption] = static_cast<int>(port);
    model->writeSettings();
    qDebug() << Tag << "upgrade_mode:" << model->options.value(ProgrammerOptionsModel::UpgradeModeOption).toString();
    accept();
}

void ProgrammerOptionsDialog::onCancelClicked()
{
    updateTableView();
}

void ProgrammerOptionsDialog::showEvent(QShowEvent* event)
{
    // Read before the editors are filled, so edits left over from an earlier showing, or changes
    // made to the settings elsewhere, are not mixed up with what is stored.
    model->readSettings();
    updateTableView();
    QDialog::showEvent(event);
}

void ProgrammerOptionsDialog::closeEvent(QCloseEvent* event)
{
    // The base class rejects the dialog without the button box signalling, so the editors are
    // refilled by a direct call. The final accept lets the close go through whatever the base
    // class left on the event.
    QDialog::closeEvent(event);
    onCancelClicked();
    event->accept();
}

} // namespace VxpGui
} // namespace Vexmor
