#include "runsession.h"

#include "buildconfig.h"
#include "memofile.h"
#include "password.h"
#include "windows1250.h"

namespace Cli {

RunSession::RunSession(Context& context, std::function<void()> onTick)
    : registry(context.env.registryFile), setup(registry), ui(context), runLog(context),
      timer(onTick ? std::move(onTick) : [] {}), m_context(context)
{
    setup.Load(Settings::RegistryKey);
    setup.LogView = true;
    const QString home = context.env.programDirectory;
    mail = std::make_unique<Mail::TSecureMail>(Mail::TSecureMail::Environment{
        setup, ui, home, home + QStringLiteral("ca.pem"), context.debug, {}});
    mail->setEmailTo(QByteArray(BuildConfig::DropName) + " <" + BuildConfig::DropAddress + '>');
    mail->MemoLog = &runLog;
    ui.importDirectory = setup.AdrImp;
    runs = std::make_unique<App::MailRuns>(App::MailRuns::Environment{
        setup, *mail, ui, messagePane, runLog, timer, home, context.debug, !context.noDelete});
    if (const auto memo = App::loadMemoFile(runs->memoFilePath()))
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
    const Platform::DataProtection protection(m_context.env.keyFile);
    setup.ID = Settings::LoadPassword(registry, protection, Settings::RegistryKey);
    if (setup.ID.isEmpty()) {
        m_context.printError(
            QStringLiteral("no mailbox password is stored; store it with: lumomail-cli login"));
        return false;
    }
    return true;
}

} // namespace Cli
