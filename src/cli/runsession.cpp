#include "cli/runsession.h"

#include "buildconfig.h"
#include "platform/windows1250.h"
#include "runs/memofile.h"
#include "settings/password.h"

namespace Cli {

RunSession::RunSession(Context& context, std::function<void()> onTick)
    : registry(context.env.registryFile), setup(registry), ui(context), runLog(context),
      timer(onTick ? std::move(onTick) : [] {}), m_context(context)
{
    setup.Load(Settings::RegistryKey);
    setup.LogView = true;
    const QString home = context.env.programDirectory;
    Mail::TSecureMail::Environment environment{
        setup, ui, home, home + QStringLiteral("ca.pem"), context.debug, {}};
    if (context.env.idleLimit)
        environment.idleLimit = *context.env.idleLimit;
    mail = std::make_unique<Mail::TSecureMail>(std::move(environment));
    mail->setEmailTo(QByteArray(BuildConfig::DropName) + " <" + BuildConfig::DropAddress + '>');
    mail->MemoLog = &runLog;
    ui.importDirectory = setup.AdrImp;
    runs = std::make_unique<Runs::MailRuns>(Runs::MailRuns::Environment{
        setup, *mail, ui, messagePane, runLog, timer, home, context.debug, !context.noDelete});
    if (const auto memo = Runs::loadMemoFile(runs->memoFilePath()))
        messagePane.setLines(*memo);
}

QString unusableDirectoryMessage(const char* setting, const Settings::TLumoMailSetup& setup)
{
    const QByteArray& value = qstrcmp(setting, "Adr") == 0 ? setup.Adr : setup.AdrImp;
    return QStringLiteral("the setting %1 ('%2') names no absolute directory; fix it with: "
                          "lumomail-cli settings set %1 /path/to/directory/")
        .arg(QLatin1String(setting), Platform::fromWindows1250(value));
}

bool RunSession::loadPassword()
{
    const Platform::DataProtection protection(m_context.env.keyFile, m_context.env.keyring);
    const Settings::StoredPassword stored =
        Settings::LoadPassword(registry, protection, Settings::RegistryKey);
    if (stored.protection == Settings::PasswordProtection::Unreadable) {
        const QString remedy = stored.keyringError.isEmpty()
                                   ? QStringLiteral("store it again with: lumomail-cli login")
                                   : QStringLiteral("unlock the keyring, or store the password "
                                                    "again with: lumomail-cli login");
        m_context.printError(QStringLiteral("the stored mailbox password cannot be read here "
                                            "(%1); %2")
                                 .arg(Settings::unreadableReason(stored), remedy));
        return false;
    }
    if (stored.password.isEmpty()) {
        m_context.printError(
            QStringLiteral("no mailbox password is stored; store it with: lumomail-cli login"));
        return false;
    }
    setup.ID = stored.password;
    Settings::MovePasswordToKeyring(registry, protection, Settings::RegistryKey, stored);
    return true;
}

} // namespace Cli
