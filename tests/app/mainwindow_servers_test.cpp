// The first start of the desktop program against the real test mail servers: the settings
// dialog, then the password window, then one send-and-receive run a second later that ends
// with the notice and the viewer.
#include "app/loginwindow.h"
#include "app/statuswindow.h"
#include "settingsui/setupdialog.h"
#include "tests/app/mainwindowfixture.h"
#include "tests/support/testmailboxes.h"
#include "tests/support/uitest.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace WindowTest {
namespace {

using RunsTest::Attachment;
using RunsTest::TestMailboxes;

class FirstStart : public MainWindowFixture {
protected:
    TestMailboxes mailboxes{QStringLiteral(LUMO_TEST_SERVERS_ENV)};

    void SetUp() override
    {
        ASSERT_TRUE(mailboxes.readyAndEmpty());
        ASSERT_TRUE(
            QFile::copy(setting("LUMO_TEST_CA"), programDirectory + QStringLiteral("ca.pem")));
    }

    QString setting(const char* key) const { return mailboxes.setting(key); }

    // The user's answers: the practice's settings, then the mailbox password.
    bool answer(QDialog& dialog)
    {
        if (auto* login = dynamic_cast<TfrLogin*>(&dialog)) {
            typeText(login->txtHeslo, setting("LUMO_TEST_PROVIDER_PASSWORD"));
            login->btnLogin->click();
            return login->result() == QDialog::Accepted;
        }
        const auto edit = [&dialog](const char* name, const QString& text) {
            control<QLineEdit>(dialog, name).setText(text);
        };
        edit("txtJmeno", QStringLiteral("MUDr. Jiří Čermák"));
        edit("txtUserName", setting("LUMO_TEST_PROVIDER_USER"));
        edit("txtHost", setting("LUMO_TEST_HOST"));
        control<QCheckBox>(dialog, "chkSMTPpovol").setChecked(true);
        edit("txtSmtp", setting("LUMO_TEST_SMTPS_PORT"));
        edit("txtPop", setting("LUMO_TEST_POP3S_PORT"));
        edit("txtAdrExp", exportDirectory);
        edit("txtAdrImp", importDirectory);
        control<QPushButton>(dialog, "btnOk").click();
        return dialog.result() == QDialog::Accepted;
    }
};

TEST_F(FirstStart, SettingsThenPasswordThenOneRunThatShowsWhatCame)
{
    // The practice software writes its files one level down in the export directory.
    QDir().mkpath(exportDirectory + QStringLiteral("ordinace"));
    QFile outgoing(exportDirectory + QStringLiteral("ordinace/dávka.xml"));
    ASSERT_TRUE(outgoing.open(QIODevice::WriteOnly));
    outgoing.write("<dasta/>\n");
    outgoing.close();
    mailboxes.putIntoMailbox(RunsTest::dataMessage(
        "Data z Lumo", {{QStringLiteral("výsledky.xml"), QByteArray("<vysledky/>\n")}}));

    answerDialog = [this](QDialog& dialog) {
        return answer(dialog);
    };
    TfrLumoMail& main = openAndActivate();
    const QList<Shown> dialogs{
        {QStringLiteral("dialog"), QStringLiteral("Nastavení parametrů pro Lumo mail"), {}},
        {QStringLiteral("dialog"), QStringLiteral("Přihlášení"), {}}};
    EXPECT_EQ(shown, dialogs);

    // Nothing runs before the timer's tick, which is due; then one run, ended by the viewer.
    EXPECT_TRUE(main.Timer1.isOn());
    EXPECT_GE(main.Timer1.remainingTime(), 0);
    EXPECT_EQ(shown.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([this] { return viewerOpenings > 0; }, 30'000));
    const Shown notice{QStringLiteral("information"), QStringLiteral("Oznámení."),
                       QStringLiteral("Přijímání ukončeno. (Počet souborů:1)")};
    EXPECT_EQ(shown, dialogs + QList<Shown>{notice});
    EXPECT_EQ(main.JvTrayIcon1->toolTip(), QStringLiteral("Počet nově doručených souborů: 1"));
    EXPECT_EQ(main.FStatus->lblStatus->text(),
              QStringLiteral("Přijímání ukončeno. (Počet souborů:1)"));
    EXPECT_TRUE(main.FStatus->isVisible());

    QFile received(importDirectory + QStringLiteral("výsledky.xml"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), "<vysledky/>\n");
    EXPECT_FALSE(outgoing.exists());
    const auto delivered = mailboxes.dropMessages(1);
    ASSERT_EQ(delivered.size(), 1);
    const Attachment sent{QStringLiteral("dávka.xml"), QByteArray("<dasta/>\n")};
    EXPECT_EQ(delivered[0].attachments, QList<Attachment>{sent});

    // No repetition: once what the run left queued is done, no tick is due and the viewer
    // opened once.
    ASSERT_TRUE(deliverPendingEvents());
    EXPECT_FALSE(main.Timer1.isOn());
    EXPECT_EQ(main.Timer1.remainingTime(), -1);
    EXPECT_EQ(viewerOpenings, 1);
}

} // namespace
} // namespace WindowTest
