/*
 * Exercises the TfrLumoMailSetup dialog against a TLumoMailSetup record backed by a registry file
 * in a temporary home directory. Each test fills the record, calls LoadFrom through open, works
 * the controls with simulated mouse and key events, and on OK calls StoreTo through pressOk before
 * checking the record's fields, the files under home and the texts shown. The dialog's information
 * box and directory chooser are replaced by lambdas that record their texts and start paths, and
 * chooseDirectory returns chosen, so nothing waits in a nested event loop. Parametrised suites
 * cover control texts, host completion, ports, directory choice and creation, closing, the
 * interval and the code page.
 */
#include "buildconfig.h"
#include "platform/registrystore.h"
#include "platform/windows1250.h"
#include "settingsui/setupdialog.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/uitest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

using Platform::toWindows1250;
using Settings::TLumoMailSetup;

namespace {

// Read once from the build configuration; the tests compare against it rather than against a
// literal.
const QString mailHost = QString::fromLatin1(BuildConfig::MailHost);

class SetupDialog : public ::testing::Test {
protected:
    SetupDialog()
    {
        // The defaults are proposed under the home directory; keep the real one untouched.
        qputenv("HOME", QFile::encodeName(home.path()));
        // No box is shown; each text is appended to boxes, which tests compare afterwards,
        // expecting it empty when nothing was to be reported.
        dialog.showInformation = [this](const QString& text) {
            boxes << text;
        };
        // Each start path is recorded and chosen is returned; left empty, it plays a chooser
        // closed without a choice, as in the Cancelled pick rows.
        dialog.chooseDirectory = [this](QWidget*, const QString& start) {
            chooserStarts << start;
            return chosen;
        };
    }
    ~SetupDialog() override
    {
        // HOME is put back exactly: set again to its old bytes, or unset when it had not been set,
        // so later tests see the environment as it was.
        if (hadHome)
            qputenv("HOME", previousHome);
        else
            qunsetenv("HOME");
    }

    QString inHome(const QString& relative) const
    {
        // An empty relative path gives home with a trailing separator, the form directory settings
        // take: inHome("") is home + "/", and inHome("export/") is home + "/export/".
        return relative.isEmpty() ? home.path() + QLatin1Char('/')
                                  : home.path() + QLatin1Char('/') + relative;
    }
    // A directory setting under the home directory, with its trailing separator.
    QByteArray directorySetting(const char* relative) const
    {
        const QString path = inHome(QString::fromUtf8(relative));
        // A separator is appended only when missing, so "start" and "start/" give the same
        // setting, converted to the Windows-1250 bytes the record holds.
        return toWindows1250(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
    }
    // Both directories exist, so that StoreTo has nothing to create.
    void existingDirectories()
    {
        setup.Adr = directorySetting("");
        setup.AdrImp = directorySetting("");
    }

    void open()
    {
        dialog.LoadFrom(setup);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    void pressOk()
    {
        QTest::mouseClick(&the<QPushButton>("btnOk"), Qt::LeftButton);
        // The click must close the dialog as accepted before StoreTo copies the controls back into
        // setup; a refused OK fails here instead of storing.
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        dialog.StoreTo(setup);
    }

    template <typename Control> Control& the(const char* name)
    {
        return control<Control>(dialog, name);
    }

    // Captured during member initialisation, which completes before the constructor body replaces
    // HOME.
    const bool hadHome = qEnvironmentVariableIsSet("HOME");
    const QByteArray previousHome = qgetenv("HOME");
    QTemporaryDir home;
    Platform::RegistryStore registry{home.filePath(QStringLiteral("registry.reg"))};
    TLumoMailSetup setup{registry};
    TfrLumoMailSetup dialog;
    QStringList boxes;
    QStringList chooserStarts;
    std::optional<QString> chosen;
};

TEST_F(SetupDialog, IsCreatedInItsDesignedState)
{
    // Checked before any LoadFrom, so these are the states the dialog is built with.
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Nastavení parametrů pro Lumo mail"));
    EXPECT_TRUE(the<QCheckBox>("chkLogView").isChecked());
    for (const char* name : {"chkSMTPpovol", "chkPOPpovol", "chkOpakovani", "chkLogFile"})
        EXPECT_FALSE(the<QCheckBox>(name).isChecked()) << name;
    for (const char* name : {"txtSmtp", "txtPop", "txtAdrExp", "txtAdrImp"})
        EXPECT_FALSE(the<QLineEdit>(name).isEnabled()) << name;
    EXPECT_TRUE(the<QPushButton>("btnExp").isEnabled());
    EXPECT_TRUE(the<QPushButton>("Button1").isEnabled());

    const auto& spinInterval = the<QSpinBox>("spinInterval");
    EXPECT_EQ(spinInterval.value(), 600);
    EXPECT_FALSE(spinInterval.isEnabled());
    // The spin box is unbounded both ways, which lets the interval rows type negative numbers.
    EXPECT_EQ(spinInterval.minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(spinInterval.maximum(), std::numeric_limits<int>::max());

    const auto& cmbCodePage = the<QComboBox>("cmbCodePage");
    EXPECT_TRUE(cmbCodePage.isEditable());
    // Editable with no item chosen, so the combo starts with an empty text.
    EXPECT_EQ(cmbCodePage.currentIndex(), -1);
    QStringList items;
    for (int i = 0; i < cmbCodePage.count(); ++i)
        items << cmbCodePage.itemText(i);
    ASSERT_EQ(items.size(), 7);
    // Only the prefixes of the first and third items are fixed; what follows each prefix must
    // merely be non-empty, hence the size checks against the prefix lengths.
    EXPECT_TRUE(items[0].startsWith(QStringLiteral("cp1250 - "))) << items[0].toStdString();
    EXPECT_GT(items[0].size(), 9);
    EXPECT_TRUE(items[2].startsWith(QStringLiteral("cpIso2 -"))) << items[2].toStdString();
    EXPECT_GT(items[2].size(), 8);
    EXPECT_EQ(items.mid(3),
              QStringList({QStringLiteral("cpKoi8cs"), QString::fromUtf8("cpKameníci"),
                           QStringLiteral("cpPCLatin2"), QStringLiteral("cpAscii")}));
    EXPECT_EQ(items[1], QStringLiteral("cpIso1"));

    EXPECT_TRUE(the<QPushButton>("btnOk").isDefault());
    EXPECT_FALSE(the<QPushButton>("btnCancel").isDefault());

    // Visibility is checked only after show, since isVisible is false for every child of a hidden
    // dialog.
    dialog.show();
    EXPECT_FALSE(the<QCheckBox>("chkLogFile").isVisible());
    EXPECT_TRUE(the<QCheckBox>("chkLogView").isVisible());
}

// The control's object name is the row's name; text is its expected caption and parent the object
// name of the group holding it.
struct ControlCase : TestSupport::NamedRow {
    const char* text;
    const char* parent; // nullptr: the dialog itself
};

class SetupDialogControl : public SetupDialog, public ::testing::WithParamInterface<ControlCase> {};

// Picks the caption by widget kind: group title, label text, button text or edit contents; any
// other kind, such as a spin or combo box, gives an empty string, so its row expects "".
QString textOf(const QWidget& widget)
{
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget))
        return box->title();
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget))
        return edit->text();
    return {};
}

TEST_P(SetupDialogControl, HasItsTextAndGroup)
{
    const ControlCase& c = GetParam();
    const auto& widget = the<QWidget>(c.name);
    EXPECT_EQ(textOf(widget), QString::fromUtf8(c.text));
    const QWidget* expectedParent = c.parent ? &the<QWidget>(c.parent) : &dialog;
    // The direct parent is compared, not just an ancestor, so a control moved into a nested widget
    // fails its row.
    EXPECT_EQ(widget.parentWidget(), expectedParent);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, SetupDialogControl,
    ::testing::Values(
        ControlCase{"boxUzivatel", "Uživatel", nullptr},
        ControlCase{"lblJmeno", "Jméno:", "boxUzivatel"},
        ControlCase{"txtJmeno", "", "boxUzivatel"}, ControlCase{"lblUcet", "Login:", "boxUzivatel"},
        ControlCase{"txtUserName", "", "boxUzivatel"}, ControlCase{"GroupBox1", "Server", nullptr},
        ControlCase{"Label1", "Jméno:", "GroupBox1"}, ControlCase{"txtHost", "", "GroupBox1"},
        ControlCase{"Label2", "Odesílání dat:", "GroupBox1"},
        ControlCase{"chkSMTPpovol", "Povolit", "GroupBox1"},
        ControlCase{"Label3", "Příjem dat:", "GroupBox1"},
        ControlCase{"chkPOPpovol", "Povolit", "GroupBox1"}, ControlCase{"txtSmtp", "", "GroupBox1"},
        ControlCase{"txtPop", "", "GroupBox1"}, ControlCase{"boxLog", "Log", nullptr},
        ControlCase{"chkLogFile", "Do souboru", "boxLog"},
        ControlCase{"chkLogView", "Na obrazovku", "boxLog"},
        ControlCase{"boxAdrExp", "Adresář pro odesílání dat ", nullptr},
        ControlCase{"txtAdrExp", "", "boxAdrExp"}, ControlCase{"btnExp", "...", "boxAdrExp"},
        ControlCase{"boxAdrImp", "Adresář pro příjem dat", nullptr},
        ControlCase{"txtAdrImp", "", "boxAdrImp"}, ControlCase{"Button1", "...", "boxAdrImp"},
        ControlCase{"boxOpakovani", "Opakování [sec]", nullptr},
        ControlCase{"chkOpakovani", "", "boxOpakovani"},
        ControlCase{"spinInterval", "", "boxOpakovani"},
        ControlCase{"gbCodePage", "Kódování češtiny pro náhled", nullptr},
        ControlCase{"cmbCodePage", "", "gbCodePage"}, ControlCase{"btnOk", "OK", nullptr},
        ControlCase{"btnCancel", "Zrušit", nullptr}),
    TestSupport::RowName{});

TEST_F(SetupDialog, FirstStartOpensWithTheCompletedDefaults)
{
    // Loading from an empty registry file leaves the record at its defaults, which LoadFrom then
    // completes.
    setup.Load(Settings::RegistryKey);
    open();

    const auto& txtAdrExp = the<QLineEdit>("txtAdrExp");
    EXPECT_EQ(txtAdrExp.text(), inHome(QStringLiteral("export/")));
    // The export edit follows sending, which is off, while the import edit follows receiving,
    // which the completed defaults switch on.
    EXPECT_FALSE(txtAdrExp.isEnabled());
    const auto& txtAdrImp = the<QLineEdit>("txtAdrImp");
    EXPECT_EQ(txtAdrImp.text(), inHome(QStringLiteral("import/")));
    EXPECT_TRUE(txtAdrImp.isEnabled());
    EXPECT_TRUE(the<QCheckBox>("chkPOPpovol").isChecked());
    EXPECT_FALSE(the<QCheckBox>("chkSMTPpovol").isChecked());
    // The SMTP port stays 0 with sending off, while receiving shows 995.
    EXPECT_EQ(the<QLineEdit>("txtSmtp").text(), QStringLiteral("0"));
    EXPECT_EQ(the<QLineEdit>("txtPop").text(), QStringLiteral("995"));
    EXPECT_EQ(the<QLineEdit>("txtHost").text(), mailHost);
    EXPECT_EQ(the<QSpinBox>("spinInterval").value(), 60);
    EXPECT_FALSE(the<QSpinBox>("spinInterval").isEnabled());
    // chkLogView, checked when built, now shows the record's value instead.
    EXPECT_FALSE(the<QCheckBox>("chkLogView").isChecked());
    const auto& cmbCodePage = the<QComboBox>("cmbCodePage");
    EXPECT_EQ(cmbCodePage.currentIndex(), 0);
    EXPECT_EQ(cmbCodePage.currentText(), cmbCodePage.itemText(0));

    // The completions went into the record itself.
    EXPECT_EQ(setup.Adr, toWindows1250(inHome(QStringLiteral("export/"))));
    EXPECT_EQ(setup.AdrImp, toWindows1250(inHome(QStringLiteral("import/"))));
    EXPECT_EQ(setup.Host, QByteArray(BuildConfig::MailHost));
    EXPECT_TRUE(setup.POPpovolit);
    EXPECT_FALSE(setup.SMTPpovolit);
}

struct HostCase : TestSupport::NamedRow {
    QByteArray stored;
    QByteArray completed;
};

class SetupDialogHost : public SetupDialog, public ::testing::WithParamInterface<HostCase> {};

TEST_P(SetupDialogHost, IsCompletedOnLoading)
{
    setup.Host = GetParam().stored;
    dialog.LoadFrom(setup);
    // LoadFrom writes the completed host back into the record itself, and the edit shows it
    // converted from Windows-1250.
    EXPECT_EQ(setup.Host, GetParam().completed);
    EXPECT_EQ(the<QLineEdit>("txtHost").text(), Platform::fromWindows1250(GetParam().completed));
}

// Only an empty host or the exact old host is replaced; the match is case-sensitive, so the
// upper-case old host stays, as does any other host.
INSTANTIATE_TEST_SUITE_P(
    Hosts, SetupDialogHost,
    ::testing::Values(
        HostCase{"EmptyBecomesTheMailHost", "", BuildConfig::MailHost},
        HostCase{"OldWebHostBecomesTheMailHost", BuildConfig::OldWebHost, BuildConfig::MailHost},
        HostCase{"OldWebHostInOtherCaseStays", QByteArray(BuildConfig::OldWebHost).toUpper(),
                 QByteArray(BuildConfig::OldWebHost).toUpper()},
        HostCase{"OtherHostStays", "pop.nemocnice.example", "pop.nemocnice.example"}),
    TestSupport::RowName{});

// shown* are the port edits' texts after LoadFrom and stored* the ports after OK;
// receivingAfterLoading differs from receiving only when both directions are off, since loading
// then switches receiving on.
struct DirectionCase : TestSupport::NamedRow {
    bool sending;
    bool receiving;
    const char* shownSmtp;
    const char* shownPop;
    bool receivingAfterLoading;
    std::int32_t storedSmtp;
    std::int32_t storedPop;
};

class SetupDialogDirections : public SetupDialog,
                              public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(SetupDialogDirections, ShowAndStoreTheirPorts)
{
    const DirectionCase& c = GetParam();
    existingDirectories();
    setup.SMTPpovolit = c.sending;
    setup.POPpovolit = c.receiving;
    // Ports start at 25 and 110 so each row shows whether a switched-on direction replaced its
    // port: sending shows 465, receiving 995, and an off direction keeps its own.
    setup.SMTP = 25;
    setup.POP3 = 110;
    open();

    EXPECT_EQ(the<QLineEdit>("txtSmtp").text(), QString::fromLatin1(c.shownSmtp));
    EXPECT_EQ(the<QLineEdit>("txtPop").text(), QString::fromLatin1(c.shownPop));
    EXPECT_EQ(the<QCheckBox>("chkSMTPpovol").isChecked(), c.sending);
    EXPECT_EQ(the<QCheckBox>("chkPOPpovol").isChecked(), c.receivingAfterLoading);
    EXPECT_EQ(the<QLineEdit>("txtAdrExp").isEnabled(), c.sending);
    EXPECT_EQ(the<QLineEdit>("txtAdrImp").isEnabled(), c.receivingAfterLoading);
    // Port edits stay disabled whatever the directions.
    EXPECT_FALSE(the<QLineEdit>("txtSmtp").isEnabled());
    EXPECT_FALSE(the<QLineEdit>("txtPop").isEnabled());

    pressOk();
    EXPECT_EQ(setup.SMTP, c.storedSmtp);
    EXPECT_EQ(setup.POP3, c.storedPop);
    EXPECT_EQ(setup.SMTPpovolit, c.sending);
    EXPECT_EQ(setup.POPpovolit, c.receivingAfterLoading);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Directions, SetupDialogDirections,
    ::testing::Values(
        DirectionCase{"SendingOnShowsAndStores465", true, false, "465", "110", false, 465, 110},
        DirectionCase{"ReceivingOnShowsAndStores995", false, true, "25", "995", true, 25, 995},
        DirectionCase{"BothOn", true, true, "465", "995", true, 465, 995},
        DirectionCase{"BothOffSwitchesReceivingOn", false, false, "25", "995", true, 25, 995}),
    TestSupport::RowName{});

TEST_F(SetupDialog, SendingSwitchedOnAndOffAgainKeeps465)
{
    existingDirectories();
    setup.SMTP = 25;
    setup.POPpovolit = true;
    open();
    auto& chkSMTPpovol = the<QCheckBox>("chkSMTPpovol");
    QTest::mouseClick(&chkSMTPpovol, Qt::LeftButton);
    EXPECT_EQ(the<QLineEdit>("txtSmtp").text(), QStringLiteral("465"));
    EXPECT_TRUE(the<QLineEdit>("txtAdrExp").isEnabled());
    // Switching sending off again disables the export edit but keeps the 465 that switching it on
    // wrote, and OK stores that port.
    QTest::mouseClick(&chkSMTPpovol, Qt::LeftButton);
    EXPECT_EQ(the<QLineEdit>("txtSmtp").text(), QStringLiteral("465"));
    EXPECT_FALSE(the<QLineEdit>("txtAdrExp").isEnabled());

    pressOk();
    EXPECT_EQ(setup.SMTP, 465);
    EXPECT_FALSE(setup.SMTPpovolit);
}

TEST_F(SetupDialog, EnterAcceptsAndTypedTextIsStoredAsWindows1250)
{
    existingDirectories();
    open();
    auto& txtJmeno = the<QLineEdit>("txtJmeno");
    // The name edit must hold the focus on opening so typing reaches it; Return then accepts
    // because btnOk is the default button.
    ASSERT_TRUE(txtJmeno.hasFocus());
    typeText(&txtJmeno, QString::fromUtf8("MUDr. Kůň"));
    QTest::keyClick(&txtJmeno, Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    dialog.StoreTo(setup);
    // Each of the two non-ASCII letters becomes one byte, so the stored name is nine bytes long.
    EXPECT_EQ(setup.Jmeno, QByteArray("MUDr. K\xF9\xF2"));
}

TEST_F(SetupDialog, TabVisitsTheControlsGroupByGroup)
{
    setup.Load(Settings::RegistryKey);
    open();
    ASSERT_TRUE(the<QLineEdit>("txtJmeno").hasFocus());

    // The named control that has the focus, also when it is the inner edit of a spin or
    // combo box.
    const auto focusedControl = [] {
        for (QWidget* widget = QApplication::focusWidget(); widget;
             widget = widget->parentWidget()) {
            const QString name = widget->objectName();
            // Qt gives its inner helper widgets names starting with qt_; those and unnamed widgets
            // are skipped to reach the named owner.
            if (!name.isEmpty() && !name.startsWith(QStringLiteral("qt_")))
                return name;
        }
        return QString();
    };
    QStringList visited;
    // Thirteen presses go once round: the last lands back on txtJmeno, which shows the order
    // wraps.
    for (int i = 0; i < 13; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusedControl();
    }
    // Disabled and hidden controls are passed over: ports, export directory, interval and
    // the log-file box.
    const QStringList expected = {
        QStringLiteral("txtUserName"), QStringLiteral("txtHost"),    QStringLiteral("chkSMTPpovol"),
        QStringLiteral("chkPOPpovol"), QStringLiteral("chkLogView"), QStringLiteral("btnExp"),
        QStringLiteral("txtAdrImp"),   QStringLiteral("Button1"),    QStringLiteral("chkOpakovani"),
        QStringLiteral("btnOk"),       QStringLiteral("btnCancel"),  QStringLiteral("cmbCodePage"),
        QStringLiteral("txtJmeno"),
    };
    EXPECT_EQ(visited, expected);
}

// field points to the record member the edit is stored into, applied as setup.*field.
struct PickCase : TestSupport::NamedRow {
    const char* button;
    const char* edit;
    bool picked;
    QByteArray TLumoMailSetup::*field;
};

class SetupDialogPick : public SetupDialog, public ::testing::WithParamInterface<PickCase> {};

TEST_P(SetupDialogPick, PutsTheChosenDirectoryIntoTheEdit)
{
    const PickCase& c = GetParam();
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("start")));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("picked")));
    // Both directories start at home/start and both directions are on, so both edits and both
    // buttons are enabled.
    setup.Adr = setup.AdrImp = directorySetting("start");
    setup.SMTPpovolit = setup.POPpovolit = true;
    if (c.picked)
        chosen = inHome(QStringLiteral("picked"));
    open();

    QTest::mouseClick(&the<QPushButton>(c.button), Qt::LeftButton);
    // The chooser starts at the edit's current text, trailing separator included.
    EXPECT_EQ(chooserStarts, QStringList{inHome(QStringLiteral("start/"))});
    // A chosen path replaces the edit text as returned, without separator; an empty choice leaves
    // the edit untouched.
    EXPECT_EQ(the<QLineEdit>(c.edit).text(),
              c.picked ? inHome(QStringLiteral("picked")) : inHome(QStringLiteral("start/")));

    pressOk();
    // Either way StoreTo adds the trailing separator, so the setting equals directorySetting of
    // the directory's name.
    EXPECT_EQ(setup.*c.field, directorySetting(c.picked ? "picked" : "start"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Choosers, SetupDialogPick,
    ::testing::Values(
        PickCase{"ExportPicked", "btnExp", "txtAdrExp", true, &TLumoMailSetup::Adr},
        PickCase{"ExportCancelled", "btnExp", "txtAdrExp", false, &TLumoMailSetup::Adr},
        PickCase{"ImportPicked", "Button1", "txtAdrImp", true, &TLumoMailSetup::AdrImp},
        PickCase{"ImportCancelled", "Button1", "txtAdrImp", false, &TLumoMailSetup::AdrImp}),
    TestSupport::RowName{});

// A row gives the directions, the directory settings and what OK must report and leave on disk; an
// empty directory name stands for home itself, which exists.
struct CreateCase : TestSupport::NamedRow {
    bool sending;
    bool receiving;
    const char* exportDir; // under the home directory
    const char* importDir;
    const char* reported; // the box's directory and purpose, or nullptr for no box
    const char* purpose;
    const char* created; // exists afterwards, or nullptr
    const char* absent;  // does not exist afterwards, or nullptr
};

class SetupDialogCreate : public SetupDialog, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(SetupDialogCreate, CreatesOnlyTheLastLevelOfDirectionsSwitchedOn)
{
    const CreateCase& c = GetParam();
    setup.SMTPpovolit = c.sending;
    setup.POPpovolit = c.receiving;
    setup.Adr = directorySetting(c.exportDir);
    setup.AdrImp = directorySetting(c.importDir);
    open();
    typeText(&the<QLineEdit>("txtJmeno"), QStringLiteral("Ordinace"));

    pressOk();
    QStringList expectedBoxes;
    // The box text joins three parts with CRLF: the fixed heading, the directory as stored with
    // its separator, and purpose, which starts with a space.
    if (c.reported)
        expectedBoxes << QString::fromUtf8("Nelze vytvořit adresář\r\n") +
                             Platform::fromWindows1250(directorySetting(c.reported)) +
                             QStringLiteral("\r\n") + QString::fromUtf8(c.purpose);
    EXPECT_EQ(boxes, expectedBoxes);
    // Stored all the same.
    EXPECT_EQ(setup.Jmeno, QByteArray("Ordinace"));
    EXPECT_EQ(setup.Adr, directorySetting(c.exportDir));
    EXPECT_EQ(setup.AdrImp, directorySetting(c.importDir));
    if (c.created) {
        EXPECT_TRUE(QFileInfo(inHome(QString::fromUtf8(c.created))).isDir());
    }
    if (c.absent) {
        EXPECT_FALSE(QFileInfo::exists(inHome(QString::fromUtf8(c.absent))));
    }
}

// missing/export and missing/import fail because only the last level is created and missing does
// not exist, while a single level under home is created. A switched-off direction is neither
// created nor reported, even when its parent is missing.
INSTANTIATE_TEST_SUITE_P(
    Directories, SetupDialogCreate,
    ::testing::Values(CreateCase{"ExportWithMissingParentIsReported", true, false, "missing/export",
                                 "", "missing/export", " pro export.", nullptr, "missing"},
                      CreateCase{"ImportWithMissingParentIsReported", false, true, "",
                                 "missing/import", "missing/import", " pro import.", nullptr,
                                 "missing"},
                      CreateCase{"ExportIsCreated", true, false, "export", "", nullptr, nullptr,
                                 "export", nullptr},
                      CreateCase{"ImportIsCreated", false, true, "", "import", nullptr, nullptr,
                                 "import", nullptr},
                      CreateCase{"ExportOffIsNeitherCheckedNorCreated", false, true,
                                 "missing/export", "", nullptr, nullptr, nullptr, "missing"},
                      CreateCase{"ExportOffIsNotCreated", false, true, "export", "", nullptr,
                                 nullptr, nullptr, "export"},
                      CreateCase{"ImportOffIsNotCreated", true, false, "", "import", nullptr,
                                 nullptr, nullptr, "import"}),
    TestSupport::RowName{});

struct UnusableCase : TestSupport::NamedRow {
    const char* check; // the direction switched on
    const char* edit;  // its directory
    const char* typed;
    const char* warning;
};

class SetupDialogUnusable : public SetupDialog,
                            public ::testing::WithParamInterface<UnusableCase> {};

// OK with a switched-on direction whose directory is empty or no absolute path keeps the
// dialog open with a warning naming the setting; a fixed one is accepted.
TEST_P(SetupDialogUnusable, OkIsRefusedUntilTheDirectoryIsAbsolute)
{
    const UnusableCase& c = GetParam();
    QStringList warnings;
    // Warnings are recorded into the local list, which the lambda captures by reference while this
    // test runs.
    dialog.showWarning = [&](const QString& text) {
        warnings << text;
    };
    existingDirectories();
    setup.SMTPpovolit = setup.POPpovolit = true;
    open();
    auto& edit = the<QLineEdit>(c.edit);
    edit.setText(QString::fromUtf8(c.typed));
    // A plain click, not pressOk, because the dialog must stay open and StoreTo must not run.
    QTest::mouseClick(&the<QPushButton>("btnOk"), Qt::LeftButton);
    EXPECT_EQ(warnings, QStringList{QString::fromUtf8(c.warning)});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.isVisible());

    // home + "/" is an absolute path, so OK passes and the warning count stays at one.
    edit.setText(inHome(QString()));
    pressOk();
    EXPECT_EQ(warnings.size(), 1);

    // With the direction off, its directory is not looked at.
    open();
    // The dialog is opened again, loading the record pressOk just stored, and the bad text goes
    // back in.
    edit.setText(QString::fromUtf8(c.typed));
    // With the direction's check cleared, the same bad text is accepted without a warning.
    the<QCheckBox>(c.check).setChecked(false);
    pressOk();
    EXPECT_EQ(warnings.size(), 1);
}

// The warning quotes the text with a separator appended when missing: c:\export shows as
// c:\export/, while prijem/ stays as typed.
INSTANTIATE_TEST_SUITE_P(
    Directories, SetupDialogUnusable,
    ::testing::Values(
        UnusableCase{"EmptyExport", "chkSMTPpovol", "txtAdrExp", "",
                     "Adresář pro odesílání dat (Adr) není vyplněn."},
        UnusableCase{"DriveLetterExport", "chkSMTPpovol", "txtAdrExp", "c:\\export",
                     "Adresář pro odesílání dat (Adr) není úplná cesta k adresáři: c:\\export/"},
        UnusableCase{"EmptyImport", "chkPOPpovol", "txtAdrImp", "",
                     "Adresář pro příjem dat (AdrImp) není vyplněn."},
        UnusableCase{"RelativeImport", "chkPOPpovol", "txtAdrImp", "prijem/",
                     "Adresář pro příjem dat (AdrImp) není úplná cesta k adresáři: prijem/"}),
    TestSupport::RowName{});

TEST_F(SetupDialog, BothDirectionsMissingGiveTheExportBoxThenTheImportBox)
{
    setup.SMTPpovolit = setup.POPpovolit = true;
    setup.Adr = directorySetting("gone/export");
    setup.AdrImp = directorySetting("gone/import");
    open();
    pressOk();
    // Export is tried and reported before import, each in its own box, and each box ends with its
    // directory and purpose.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("/gone/export/\r\n pro export.")));
    EXPECT_TRUE(boxes[1].endsWith(QStringLiteral("/gone/import/\r\n pro import.")));
}

struct CloseCase : TestSupport::NamedRow {
    void (*close)(TfrLumoMailSetup& dialog);
};

class SetupDialogClose : public SetupDialog, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SetupDialogClose, CancelsAndLeavesTheCompletionsInTheRecord)
{
    open();
    typeText(&the<QLineEdit>("txtJmeno"), QStringLiteral("Ordinace"));
    // Closing leaves the record as LoadFrom completed it: defaults filled in, the typed name not
    // stored and no import directory created, because StoreTo never runs.
    GetParam().close(dialog);

    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(setup.Adr, toWindows1250(inHome(QStringLiteral("export/"))));
    EXPECT_EQ(setup.AdrImp, toWindows1250(inHome(QStringLiteral("import/"))));
    EXPECT_EQ(setup.Host, QByteArray(BuildConfig::MailHost));
    EXPECT_TRUE(setup.POPpovolit);
    EXPECT_FALSE(setup.SMTPpovolit);
    EXPECT_TRUE(setup.Jmeno.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(inHome(QStringLiteral("import"))));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SetupDialogClose,
    ::testing::Values(CloseCase{"Zrusit",
                                [](TfrLumoMailSetup& dialog) {
                                    QTest::mouseClick(&control<QPushButton>(dialog, "btnCancel"),
                                                      Qt::LeftButton);
                                }},
                      CloseCase{"Escape",
                                [](TfrLumoMailSetup&) {
                                    // Escape goes to whichever widget has the focus, here the name
                                    // edit, and must still reject the dialog.
                                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                                }},
                      CloseCase{"CloseBox",
                                [](TfrLumoMailSetup& dialog) {
                                    // close() plays the window's close box.
                                    dialog.close();
                                }}),
    TestSupport::RowName{});

struct LogFileCase : TestSupport::NamedRow {
    bool logFile;
};

class SetupDialogLogFile : public SetupDialog, public ::testing::WithParamInterface<LogFileCase> {};

TEST_P(SetupDialogLogFile, HiddenValueSurvivesOk)
{
    existingDirectories();
    setup.LogFile = GetParam().logFile;
    open();
    // chkLogFile stays hidden, yet LogFile comes through OK unchanged in both states.
    EXPECT_FALSE(the<QCheckBox>("chkLogFile").isVisible());
    pressOk();
    EXPECT_EQ(setup.LogFile, GetParam().logFile);
}

INSTANTIATE_TEST_SUITE_P(LogFile, SetupDialogLogFile,
                         ::testing::Values(LogFileCase{"On", true}, LogFileCase{"Off", false}),
                         TestSupport::RowName{});

struct IntervalCase : TestSupport::NamedRow {
    const char* typed;
    std::int32_t stored;
};

class SetupDialogInterval : public SetupDialog,
                            public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(SetupDialogInterval, IsStoredAsTyped)
{
    existingDirectories();
    setup.Interval = 60;
    open();
    auto& spinInterval = the<QSpinBox>("spinInterval");
    // The click enables the spin box; the Tab that follows must move the focus into it.
    QTest::mouseClick(&the<QCheckBox>("chkOpakovani"), Qt::LeftButton);
    EXPECT_TRUE(spinInterval.isEnabled());

    // Tab selects the whole number, Backspace removes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(spinInterval.hasFocus());
    QTest::keyClick(&spinInterval, Qt::Key_Backspace);
    QTest::keyClicks(&spinInterval, QString::fromLatin1(GetParam().typed));

    pressOk();
    EXPECT_TRUE(setup.Opakovat);
    EXPECT_EQ(setup.Interval, GetParam().stored);
}

// An emptied field and a lone minus both store 0, and a negative number is stored as typed since
// the spin box has no bounds.
INSTANTIATE_TEST_SUITE_P(Typed, SetupDialogInterval,
                         ::testing::Values(IntervalCase{"Positive", "90", 90},
                                           IntervalCase{"Zero", "0", 0},
                                           IntervalCase{"Negative", "-15", -15},
                                           IntervalCase{"Emptied", "", 0},
                                           IntervalCase{"LoneMinus", "-", 0}),
                         TestSupport::RowName{});

// stored is the record's code page before loading, shownIndex the combo's current index after
// LoadFrom (-1 for none), edit an optional action on the combo and storedAfterOk what StoreTo
// writes.
struct CodePageCase : TestSupport::NamedRow {
    std::uint8_t stored;
    void (*edit)(QComboBox& cmbCodePage);
    int shownIndex;
    std::uint8_t storedAfterOk;
};

class SetupDialogCodePage : public SetupDialog,
                            public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(SetupDialogCodePage, StoresAnItemIndexOrWindows1250)
{
    const CodePageCase& c = GetParam();
    existingDirectories();
    setup.CodePage = c.stored;
    open();
    auto& cmbCodePage = the<QComboBox>("cmbCodePage");
    EXPECT_EQ(cmbCodePage.currentIndex(), c.shownIndex);
    // An index naming no item selects nothing and leaves the text empty.
    if (c.shownIndex < 0) {
        EXPECT_TRUE(cmbCodePage.currentText().isEmpty());
    }
    if (c.edit)
        c.edit(cmbCodePage);

    pressOk();
    EXPECT_EQ(setup.CodePage, c.storedAfterOk);
}

// Indexes 0 to 6 name the seven items; 9 and 255 name none, open empty and store 0. Typed text
// that names no item also stores 0, while two Down presses from item 3 reach item 5 and store its
// index.
INSTANTIATE_TEST_SUITE_P(
    CodePages, SetupDialogCodePage,
    ::testing::Values(
        CodePageCase{"StoredItemStays", 3, nullptr, 3, 3},
        CodePageCase{"StoredIndexNamingNoItemOpensEmptyAndStoresWindows1250", 9, nullptr, -1, 0},
        CodePageCase{"HighestStoredIndexStoresWindows1250", 255, nullptr, -1, 0},
        CodePageCase{"TypedTextStoresWindows1250", 3,
                     [](QComboBox& cmbCodePage) {
                         // Ctrl+A selects the whole edit text so the typed utf-8 replaces the
                         // item's text instead of adding to it.
                         QTest::mouseClick(cmbCodePage.lineEdit(), Qt::LeftButton);
                         QTest::keyClick(cmbCodePage.lineEdit(), Qt::Key_A, Qt::ControlModifier);
                         QTest::keyClicks(cmbCodePage.lineEdit(), QStringLiteral("utf-8"));
                     },
                     3, 0},
        CodePageCase{"ArrowKeysChooseAnItem", 3,
                     [](QComboBox& cmbCodePage) {
                         // Each Down press moves the current index one item on, from 3 to 5.
                         QTest::keyClick(&cmbCodePage, Qt::Key_Down);
                         QTest::keyClick(&cmbCodePage, Qt::Key_Down);
                     },
                     3, 5}),
    TestSupport::RowName{});

} // namespace
