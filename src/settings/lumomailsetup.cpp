/*
 * Loads and saves the settings record through its registry store. Load reads every named value as
 * text: directories get a trailing separator, numbers are parsed with fallbacks, and a flag is any
 * non-empty text. registryValues turns the record back into the same names as text. Save writes
 * all of them, and SaveChanged writes all of them after a whole load but only the listed names
 * otherwise. Helpers check that each enabled direction names an absolute directory and word the
 * problem for the run log.
 */
#include "settings/lumomailsetup.h"

#include "buildconfig.h"
#include "platform/programpaths.h"
#include "platform/registryerror.h"
#include "platform/windows1250.h"

#include <cctype>
#include <limits>

namespace Settings {

namespace {

constexpr std::int32_t defaultInterval = 60;

QByteArray flagText(bool on)
{
    return on ? QByteArray("1") : QByteArray();
}

} // namespace

// For example, "/data" becomes "/data/" and "/data/" stays as it is. An empty value stays empty,
// so the directory checks still see it as unset.
QByteArray withTrailingSeparator(QByteArray directory)
{
    if (!directory.isEmpty() && !directory.endsWith(Platform::DirectorySeparator))
        directory.append(Platform::DirectorySeparator);
    return directory;
}

bool namesDirectory(QByteArrayView directory)
{
#ifdef _WIN32
    const bool driveRoot = directory.size() >= 3 && std::isalpha(std::uint8_t(directory[0])) &&
                           directory[1] == ':' && (directory[2] == '\\' || directory[2] == '/');
    return driveRoot || directory.startsWith("\\\\");
#else
    return directory.startsWith('/');
#endif
}

// Only enabled directions are checked, export first, so when both are bad "Adr" is returned.
const char* unusableDirectorySetting(const TLumoMailSetup& setup)
{
    if (setup.SMTPpovolit && !namesDirectory(setup.Adr))
        return "Adr";
    if (setup.POPpovolit && !namesDirectory(setup.AdrImp))
        return "AdrImp";
    return nullptr;
}

QByteArray directorySettingProblem(const char* setting, const QByteArray& value)
{
    // Any setting name other than "Adr" is worded as the import directory.
    const bool exportDirectory = qstrcmp(setting, "Adr") == 0;
    QByteArray text = Platform::windows1250(exportDirectory ? "Adresář pro odesílání dat"
                                                            : "Adresář pro příjem dat");
    text += " (" + QByteArray(setting) + ") ";
    if (value.isEmpty())
        return text + Platform::windows1250("není vyplněn.");
    return text + Platform::windows1250("není úplná cesta k adresáři: ") + value;
}

// Takes an optional sign and then digits only, with no spaces. Empty text or a lone sign gives
// nothing, and "+42" gives 42.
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
        // During the loop the magnitude may reach 2^31 so that "-2147483648" parses. "2147483648"
        // is then rejected at the check after the sign is applied.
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
    // The mark is cleared first and raised only after the last value. If ReadKey or a text read
    // throws, SaveChanged will not overwrite unread values with the record's defaults.
    m_holdsWholeStore = false;
    const Platform::RegistryKeyValues values = m_registry->ReadKey(key);
    // A RegistryError from a text or flag read propagates. Only numbers catch it.
    const auto text = [&](const char* name) {
        return values.ReadSetting(name);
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

    // The log file name is fixed and is not read from the store.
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
    // Only the low 8 bits are kept, so 258 gives 2 and -1 gives 255.
    CodePage = std::uint8_t(number("CodePage", 0) & 0xFF);
    Version = text("Version");
    // A missing version takes the program's own.
    if (Version.isEmpty())
        Version = ProgramVersion.toByteArray();
    LastUpdate = number("LastUpdate", 0);
    m_holdsWholeStore = true;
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

// The store now matches the whole record, so later partial saves become full ones.
void TLumoMailSetup::Save(QByteArrayView key)
{
    QList<Platform::RegistryStore::NamedValue> values;
    for (const RegistryValue& value : registryValues())
        values.append({value.name, value.text});
    m_registry->WriteSettings(key, values);
    m_holdsWholeStore = true;
}

// Names are matched with qstrcmp. An unknown name adds nothing, and a name listed twice is written
// twice.
void TLumoMailSetup::SaveChanged(QByteArrayView key, std::initializer_list<const char*> changed)
{
    if (m_holdsWholeStore) {
        Save(key);
        return;
    }
    QList<Platform::RegistryStore::NamedValue> values;
    for (const RegistryValue& value : registryValues()) {
        for (const char* name : changed) {
            if (qstrcmp(value.name, name) == 0)
                values.append({value.name, value.text});
        }
    }
    m_registry->WriteSettings(key, values);
}

} // namespace Settings
