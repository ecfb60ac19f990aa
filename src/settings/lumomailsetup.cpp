#include "lumomailsetup.h"

#include "buildconfig.h"
#include "programpaths.h"
#include "registryerror.h"

#include <limits>

namespace Settings {

namespace {

constexpr std::int32_t defaultInterval = 60;

QByteArray flagText(bool on)
{
    return on ? QByteArray("1") : QByteArray();
}

} // namespace

QByteArray withTrailingSeparator(QByteArray directory)
{
    if (!directory.isEmpty() && !directory.endsWith(Platform::DirectorySeparator))
        directory.append(Platform::DirectorySeparator);
    return directory;
}

std::optional<std::int32_t> parseWholeNumber(QByteArrayView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(value);
}

void TLumoMailSetup::Load(QByteArrayView key)
{
    const auto text = [&](const char* name) {
        return m_registry->ReadSetting(key, name);
    };
    const auto flag = [&](const char* name) {
        return !text(name).isEmpty();
    };
    // A number falls back to its default on any failure, a wrong registry type included.
    const auto number = [&](const char* name, std::int32_t fallback) {
        try {
            return parseWholeNumber(text(name)).value_or(fallback);
        } catch (const Platform::RegistryError&) {
            return fallback;
        }
    };

    LogFileName = "Lumomail.log";
    Adr = withTrailingSeparator(text("Adr"));
    AdrImp = withTrailingSeparator(text("AdrImp"));
    Jmeno = text("Jmeno");
    Username = text("Username");
    Host = text("Host");
    // Older installations were set up with the project's web server as their mail host.
    if (Host == BuildConfig::OldWebHost)
        Host = BuildConfig::MailHost;
    POP3 = number("POP3", 0);
    SMTP = number("SMTP", 0);
    LogFile = flag("LogFile");
    LogView = flag("LogView");
    Opakovat = flag("Opakovat");
    Interval = number("Interval", defaultInterval);
    SMTPpovolit = flag("SMTPpovolit");
    POPpovolit = flag("POPpovolit");
    CodePage = std::uint8_t(number("CodePage", 0) & 0xFF);
    Version = text("Version");
    if (Version.isEmpty())
        Version = ProgramVersion.toByteArray();
    LastUpdate = number("LastUpdate", 0);
}

QList<TLumoMailSetup::RegistryValue> TLumoMailSetup::registryValues() const
{
    return {
        {"Adr", Adr},
        {"AdrImp", AdrImp},
        {"Jmeno", Jmeno},
        {"Username", Username},
        {"Host", Host},
        {"POP3", QByteArray::number(POP3)},
        {"SMTP", QByteArray::number(SMTP)},
        {"CodePage", QByteArray::number(CodePage)},
        {"Version", Version},
        {"LastUpdate", QByteArray::number(LastUpdate)},
        {"LogFile", flagText(LogFile)},
        {"LogView", flagText(LogView)},
        {"Opakovat", flagText(Opakovat)},
        {"Interval", QByteArray::number(Interval)},
        {"SMTPpovolit", flagText(SMTPpovolit)},
        {"POPpovolit", flagText(POPpovolit)},
    };
}

void TLumoMailSetup::Save(QByteArrayView key) const
{
    for (const RegistryValue& value : registryValues())
        m_registry->WriteSetting(key, value.name, value.text);
}

} // namespace Settings
