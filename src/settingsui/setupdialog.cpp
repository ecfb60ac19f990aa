/*
 * The settings dialog. LoadFrom puts defaults into a TLumoMailSetup and shows it, btnOkClick
 * refuses to close while a switched-on direction names no absolute directory, and StoreTo copies
 * the controls back as Windows-1250 and tries to create the enabled directories. The check-box
 * handlers enable the matching directory edit and write a fixed port, so the order of steps in
 * LoadFrom decides what is shown. Message boxes and the directory chooser sit in replaceable
 * function members that the constructor fills.
 */
#include "settingsui/setupdialog.h"

#include "buildconfig.h"
#include "platform/designscale.h"
#include "platform/windows1250.h"
#include "settings/codepageindex.h"
#include "settingsui/directorychooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

using Platform::fromWindows1250;
using Platform::toWindows1250;

namespace {

// In the order of the CodePage index.
const std::array<const char*, Settings::CodePageCount> codePageItems = {
    "cp1250 - většina ambulantních systémů",
    "cpIso1",
    "cpIso2 - laboratorní systémy na Unixu",
    "cpKoi8cs",
    "cpKameníci",
    "cpPCLatin2",
    "cpAscii",
};

// Whole numbers in decimal digits whatever the user's locale. An emptied box (or a lone
// sign) means 0 instead of falling back to the previous value when the box loses focus.
class IntervalSpinBox : public QSpinBox {
public:
    explicit IntervalSpinBox(QWidget* parent) : QSpinBox(parent)
    {
        // The C locale keeps plain digits, with no group separators, whatever the user's locale.
        setLocale(QLocale::c());
        // The full int range shows any stored Interval as it stands, never clamped.
        setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }

protected:
    QValidator::State validate(QString& input, int& pos) const override
    {
        // Blank input must be Acceptable, or Qt would restore the previous value when focus
        // leaves.
        return isBlank(input) ? QValidator::Acceptable : QSpinBox::validate(input, pos);
    }
    int valueFromText(const QString& text) const override
    {
        return isBlank(text) ? 0 : QSpinBox::valueFromText(text);
    }

private:
    // Example: "  - " counts as blank and gives 0.
    static bool isBlank(QStringView text)
    {
        text = text.trimmed();
        return text.isEmpty() || text == u"-" || text == u"+";
    }
};

// Empty, non-numeric or out-of-range text gives 0; "+465" gives 465.
std::int32_t wholeNumberOrZero(const QString& text)
{
    return Settings::parseWholeNumber(toWindows1250(text)).value_or(0);
}

// On Windows "c:\export\", elsewhere the home directory plus "/export/"; both end with the
// separator, as the setting requires.
QByteArray defaultDirectory(const char* name)
{
#ifdef _WIN32
    return "c:\\" + QByteArray(name) + '\\';
#else
    return toWindows1250(QDir::homePath() + QLatin1Char('/') + QLatin1String(name) +
                         QLatin1Char('/'));
#endif
}

// True when `directory` exists or could be created; only the last level is created.
bool ensureDirectory(const QByteArray& directory)
{
    const QString path = fromWindows1250(directory);
    // QDir::mkdir creates one level only, so a missing parent makes this false.
    return QFileInfo(path).isDir() || QDir().mkdir(path);
}

// Returns the same pointer, so creating and naming fit in one expression.
template <typename Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

TfrLumoMailSetup::TfrLumoMailSetup(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("Nastavení parametrů pro Lumo mail"));

    showInformation = [this](const QString& text) {
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(), text);
    };
    showWarning = [this](const QString& text) {
        QMessageBox::warning(this, QString::fromUtf8("Upozornění."), text);
    };
    chooseDirectory = Settings::chooseDirectory;

    createControls();
    layOutControls();
    connectControls();
}

void TfrLumoMailSetup::createControls()
{
    // Created in tab order, so that the focus chain starts right.
    boxUzivatel = named(new QGroupBox(QString::fromUtf8("Uživatel"), this), "boxUzivatel");
    lblJmeno = named(new QLabel(QString::fromUtf8("Jméno:"), boxUzivatel), "lblJmeno");
    txtJmeno = named(new QLineEdit(boxUzivatel), "txtJmeno");
    lblUcet = named(new QLabel(QString::fromUtf8("Login:"), boxUzivatel), "lblUcet");
    txtUserName = named(new QLineEdit(boxUzivatel), "txtUserName");

    GroupBox1 = named(new QGroupBox(QString::fromUtf8("Server"), this), "GroupBox1");
    Label1 = named(new QLabel(QString::fromUtf8("Jméno:"), GroupBox1), "Label1");
    txtHost = named(new QLineEdit(GroupBox1), "txtHost");
    Label2 = named(new QLabel(QString::fromUtf8("Odesílání dat:"), GroupBox1), "Label2");
    chkSMTPpovol = named(new QCheckBox(QString::fromUtf8("Povolit"), GroupBox1), "chkSMTPpovol");
    Label3 = named(new QLabel(QString::fromUtf8("Příjem dat:"), GroupBox1), "Label3");
    chkPOPpovol = named(new QCheckBox(QString::fromUtf8("Povolit"), GroupBox1), "chkPOPpovol");
    // The ports are shown, never typed.
    txtSmtp = named(new QLineEdit(GroupBox1), "txtSmtp");
    // Disabled edits still change: the check-box handlers write the ports into them.
    txtSmtp->setEnabled(false);
    txtPop = named(new QLineEdit(GroupBox1), "txtPop");
    txtPop->setEnabled(false);

    boxLog = named(new QGroupBox(QString::fromUtf8("Log"), this), "boxLog");
    chkLogFile = named(new QCheckBox(QString::fromUtf8("Do souboru"), boxLog), "chkLogFile");
    // Hidden, yet LoadFrom and StoreTo still carry its value.
    chkLogFile->setVisible(false);
    chkLogView = named(new QCheckBox(QString::fromUtf8("Na obrazovku"), boxLog), "chkLogView");
    // These initial states hold only until LoadFrom sets the stored values.
    chkLogView->setChecked(true);

    boxAdrExp =
        named(new QGroupBox(QString::fromUtf8("Adresář pro odesílání dat "), this), "boxAdrExp");
    txtAdrExp = named(new QLineEdit(boxAdrExp), "txtAdrExp");
    txtAdrExp->setEnabled(false);
    btnExp = named(new QPushButton(QStringLiteral("..."), boxAdrExp), "btnExp");

    boxAdrImp =
        named(new QGroupBox(QString::fromUtf8("Adresář pro příjem dat"), this), "boxAdrImp");
    txtAdrImp = named(new QLineEdit(boxAdrImp), "txtAdrImp");
    txtAdrImp->setEnabled(false);
    Button1 = named(new QPushButton(QStringLiteral("..."), boxAdrImp), "Button1");

    boxOpakovani = named(new QGroupBox(QString::fromUtf8("Opakování [sec]"), this), "boxOpakovani");
    chkOpakovani = named(new QCheckBox(boxOpakovani), "chkOpakovani");
    spinInterval = named(new IntervalSpinBox(boxOpakovani), "spinInterval");
    spinInterval->setValue(600);
    spinInterval->setEnabled(false);

    btnOk = named(new QPushButton(QStringLiteral("OK"), this), "btnOk");
    btnOk->setDefault(true);
    btnCancel = named(new QPushButton(QString::fromUtf8("Zrušit"), this), "btnCancel");

    gbCodePage =
        named(new QGroupBox(QString::fromUtf8("Kódování češtiny pro náhled"), this), "gbCodePage");
    cmbCodePage = named(new QComboBox(gbCodePage), "cmbCodePage");
    // Editable without inserting: typed text never becomes an item, and StoreTo maps text matching
    // no item to the default.
    cmbCodePage->setEditable(true);
    cmbCodePage->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : codePageItems)
        cmbCodePage->addItem(QString::fromUtf8(item));
    // Nothing is selected until LoadFrom picks the stored index.
    cmbCodePage->setCurrentIndex(-1);
}

void TfrLumoMailSetup::layOutControls()
{
    // Sized from the 144-dpi design, so that the system font fits.
    auto* userLayout = new QFormLayout(boxUzivatel);
    userLayout->addRow(lblJmeno, txtJmeno);
    userLayout->addRow(lblUcet, txtUserName);
    txtJmeno->setMinimumWidth(designed(285));
    txtUserName->setMinimumWidth(designed(285));

    // At least the designed width, or six digits plus 12 pixels of margin when the font is larger.
    const int portWidth =
        std::max(designed(75), fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    txtSmtp->setFixedWidth(portWidth);
    txtPop->setFixedWidth(portWidth);
    txtHost->setMinimumWidth(designed(211));
    auto* serverLayout = new QGridLayout(GroupBox1);
    serverLayout->addWidget(Label1, 0, 0);
    serverLayout->addWidget(txtHost, 0, 1);
    // Empty column 2 spaces the host from the port columns.
    serverLayout->setColumnMinimumWidth(2, designed(24));
    serverLayout->addWidget(Label2, 0, 3);
    serverLayout->addWidget(txtSmtp, 0, 4);
    serverLayout->addWidget(chkSMTPpovol, 0, 5);
    serverLayout->addWidget(Label3, 1, 3);
    serverLayout->addWidget(txtPop, 1, 4);
    serverLayout->addWidget(chkPOPpovol, 1, 5);
    serverLayout->setColumnStretch(1, 1);
    serverLayout->setRowStretch(2, 1);

    auto* logLayout = new QVBoxLayout(boxLog);
    logLayout->addWidget(chkLogFile);
    logLayout->addWidget(chkLogView);
    logLayout->addStretch();

    const int browseWidth = std::max(
        designed(39), fontMetrics().horizontalAdvance(QStringLiteral("...")) + designed(24));
    // Both directory boxes get the same edit-and-button layout.
    for (auto [box, edit, button] :
         {std::tuple{boxAdrExp, txtAdrExp, btnExp}, std::tuple{boxAdrImp, txtAdrImp, Button1}}) {
        auto* layout = new QHBoxLayout(box);
        layout->addWidget(edit, 1);
        layout->addWidget(button);
        edit->setMinimumWidth(designed(444));
        button->setFixedWidth(browseWidth);
    }

    auto* repeatLayout = new QHBoxLayout(boxOpakovani);
    repeatLayout->addWidget(chkOpakovani);
    repeatLayout->addWidget(spinInterval);
    repeatLayout->addStretch();

    auto* codePageLayout = new QHBoxLayout(gbCodePage);
    codePageLayout->addWidget(cmbCodePage, 1);
    int widestItem = 0;
    for (int i = 0; i < cmbCodePage->count(); ++i)
        widestItem =
            std::max(widestItem, fontMetrics().horizontalAdvance(cmbCodePage->itemText(i)));
    // Wide enough for the longest item plus room for the drop-down arrow.
    cmbCodePage->setMinimumWidth(std::max(designed(273), widestItem + designed(72)));

    auto* topRow = new QHBoxLayout;
    // The stretch factors share the top row's width in the ratio 383 to 666.
    topRow->addWidget(boxUzivatel, 383);
    topRow->addWidget(GroupBox1, 666);

    auto* middle = new QGridLayout;
    middle->addWidget(boxLog, 0, 0, 2, 1);
    middle->addWidget(boxAdrExp, 0, 1);
    middle->addWidget(boxAdrImp, 1, 1);
    middle->addWidget(boxOpakovani, 0, 2);
    middle->addWidget(gbCodePage, 1, 2);
    middle->setColumnStretch(1, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(btnOk);
    buttonRow->addWidget(btnCancel);

    auto* formLayout = new QVBoxLayout(this);
    formLayout->addLayout(topRow);
    formLayout->addLayout(middle);
    formLayout->addStretch();
    formLayout->addLayout(buttonRow);

    QWidget* const tabOrder[] = {
        txtJmeno, txtUserName,  txtHost,      chkSMTPpovol, chkPOPpovol, txtSmtp,
        txtPop,   chkLogFile,   chkLogView,   txtAdrExp,    btnExp,      txtAdrImp,
        Button1,  chkOpakovani, spinInterval, btnOk,        btnCancel,   cmbCodePage,
    };
    // Links each control to the next; the code page box comes last, after the buttons.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    txtJmeno->setFocus();
}

void TfrLumoMailSetup::connectControls()
{
    // toggled comes from a click and from setChecked alike, and only with a real change.
    connect(chkSMTPpovol, &QCheckBox::toggled, this, &TfrLumoMailSetup::chkSMTPpovolClick);
    connect(chkPOPpovol, &QCheckBox::toggled, this, &TfrLumoMailSetup::chkPOPpovolClick);
    connect(chkOpakovani, &QCheckBox::toggled, this, &TfrLumoMailSetup::chkOpakovaniClick);
    connect(btnExp, &QPushButton::clicked, this, &TfrLumoMailSetup::btnExpClick);
    connect(Button1, &QPushButton::clicked, this, &TfrLumoMailSetup::Button1Click);
    connect(btnOk, &QPushButton::clicked, this, &TfrLumoMailSetup::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrLumoMailSetup::btnCancelClick);
}

int TfrLumoMailSetup::designed(int pixels) const
{
    // Converts a length on the large-dpi design to this widget's logical dpi.
    return Platform::designedPixels(pixels, Platform::LargeDpi, logicalDpiX());
}

void TfrLumoMailSetup::LoadFrom(Settings::TLumoMailSetup& setup)
{
    // The defaults go into the caller's object itself, so they stay there even when the dialog is
    // cancelled.
    if (setup.Adr.isEmpty())
        setup.Adr = defaultDirectory("export");
    if (setup.AdrImp.isEmpty())
        setup.AdrImp = defaultDirectory("import");
    if (setup.Host.isEmpty() || setup.Host == BuildConfig::OldWebHost)
        setup.Host = BuildConfig::MailHost;
    // With neither direction on, incoming is switched on.
    if (!setup.SMTPpovolit && !setup.POPpovolit)
        setup.POPpovolit = true;

    // The port edits are filled before the check boxes, whose handlers may overwrite them.
    txtJmeno->setText(fromWindows1250(setup.Jmeno));
    txtUserName->setText(fromWindows1250(setup.Username));
    txtHost->setText(fromWindows1250(setup.Host));
    // toggled fires only on a real change from the unchecked start, so checking a direction below
    // overwrites its port: a stored SMTP of 25 with sending on shows, and is saved back as, 465.
    txtPop->setText(QString::number(setup.POP3));
    txtSmtp->setText(QString::number(setup.SMTP));
    chkLogFile->setChecked(setup.LogFile);
    chkLogView->setChecked(setup.LogView);
    txtAdrExp->setText(fromWindows1250(setup.Adr));
    chkOpakovani->setChecked(setup.Opakovat);
    spinInterval->setValue(setup.Interval);
    // Its handler also enables the export edit, whose text is already set.
    chkSMTPpovol->setChecked(setup.SMTPpovolit);
    chkPOPpovol->setChecked(setup.POPpovolit);
    txtAdrImp->setText(fromWindows1250(setup.AdrImp));
    // An index beyond the items shows no selection, and StoreTo then saves the default code page.
    cmbCodePage->setCurrentIndex(setup.CodePage < cmbCodePage->count() ? setup.CodePage : -1);
    // Puts the cursor at the start, so the beginning of a long item is visible.
    cmbCodePage->lineEdit()->setCursorPosition(0);
}

void TfrLumoMailSetup::StoreTo(Settings::TLumoMailSetup& setup)
{
    setup.Jmeno = toWindows1250(txtJmeno->text());
    setup.Username = toWindows1250(txtUserName->text());
    setup.Host = toWindows1250(txtHost->text());
    setup.POP3 = wholeNumberOrZero(txtPop->text());
    setup.SMTP = wholeNumberOrZero(txtSmtp->text());
    setup.LogFile = chkLogFile->isChecked();
    setup.LogView = chkLogView->isChecked();
    setup.Adr = toWindows1250(txtAdrExp->text());
    // cleanText drops any prefix or suffix; blank text gives 0.
    setup.Interval = wholeNumberOrZero(spinInterval->cleanText());
    setup.Opakovat = chkOpakovani->isChecked();
    setup.SMTPpovolit = chkSMTPpovol->isChecked();
    setup.POPpovolit = chkPOPpovol->isChecked();
    setup.AdrImp = toWindows1250(txtAdrImp->text());
    setup.CodePage = selectedCodePageOrWindows1250();

    // The chooser returns directories without a trailing separator; the setting keeps one.
    setup.Adr = Settings::withTrailingSeparator(setup.Adr);
    setup.AdrImp = Settings::withTrailingSeparator(setup.AdrImp);

    const auto cannotCreate = [](const QByteArray& directory, const char* purpose) {
        return QString::fromUtf8("Nelze vytvořit adresář\r\n") + fromWindows1250(directory) +
               QStringLiteral("\r\n") + QString::fromUtf8(purpose);
    };
    // Only enabled directions are created; a failure is only reported, and the value is kept as
    // typed.
    if (setup.SMTPpovolit && !ensureDirectory(setup.Adr))
        showInformation(cannotCreate(setup.Adr, " pro export."));
    if (setup.POPpovolit && !ensureDirectory(setup.AdrImp))
        showInformation(cannotCreate(setup.AdrImp, " pro import."));
}

std::uint8_t TfrLumoMailSetup::selectedCodePageOrWindows1250() const
{
    const int item = cmbCodePage->findText(cmbCodePage->currentText(),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An exact, case-sensitive match is needed; edited text falls back to the default code page.
    return std::uint8_t(item >= 0 ? item : Settings::CpWindows1250);
}

void TfrLumoMailSetup::chkSMTPpovolClick()
{
    txtAdrExp->setEnabled(chkSMTPpovol->isChecked());
    // Unchecking only disables the directory edit; the port text stays as it was.
    if (chkSMTPpovol->isChecked())
        txtSmtp->setText(QStringLiteral("465"));
}

void TfrLumoMailSetup::chkPOPpovolClick()
{
    txtAdrImp->setEnabled(chkPOPpovol->isChecked());
    if (chkPOPpovol->isChecked())
        txtPop->setText(QStringLiteral("995"));
}

void TfrLumoMailSetup::chkOpakovaniClick()
{
    spinInterval->setEnabled(chkOpakovani->isChecked());
}

void TfrLumoMailSetup::btnExpClick()
{
    // The chooser starts from the current text; a cancel leaves the edit unchanged.
    if (const auto directory = chooseDirectory(this, txtAdrExp->text()))
        txtAdrExp->setText(*directory);
}

void TfrLumoMailSetup::Button1Click()
{
    if (const auto directory = chooseDirectory(this, txtAdrImp->text()))
        txtAdrImp->setText(*directory);
}

void TfrLumoMailSetup::btnOkClick()
{
    // A switched-on direction must name its directory: an empty or relative one would be
    // taken relative to the working directory. The dialog stays open for the user to fix it.
    struct Direction {
        const QCheckBox* on;
        const QLineEdit* edit;
        const char* setting;
    };
    // Texts get the same transformation as in StoreTo, so the check covers what would be saved;
    // the first bad direction is reported and the dialog stays open.
    for (const Direction& direction :
         {Direction{chkSMTPpovol, txtAdrExp, "Adr"}, Direction{chkPOPpovol, txtAdrImp, "AdrImp"}}) {
        const QByteArray directory =
            Settings::withTrailingSeparator(toWindows1250(direction.edit->text()));
        if (direction.on->isChecked() && !Settings::namesDirectory(directory)) {
            showWarning(
                fromWindows1250(Settings::directorySettingProblem(direction.setting, directory)));
            return;
        }
    }
    // Only closes the dialog as Accepted; nothing is written to the setup here.
    accept();
}

void TfrLumoMailSetup::btnCancelClick()
{
    reject();
}
