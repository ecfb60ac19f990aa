// lumomail-cli settings: print the settings, or change one.

#include "cli/commands.h"
#include "platform/registryerror.h"
#include "platform/windows1250.h"
#include "settings/lumomailsetup.h"
#include "settings/password.h"

#include <variant>

namespace Cli {

namespace {

// Printed by helpRequested for --help; the names listed here must stay in step with the fields
// table below, which is what setSetting actually accepts.
constexpr char help[] =
    "Usage: lumomail-cli settings\n"
    "       lumomail-cli settings set NAME VALUE\n"
    "\n"
    "Without arguments, prints each stored setting as NAME=value in the order the program\n"
    "saves them, then LogFileName and whether a password is stored and how it is protected\n"
    "(never the password): Password=stored (keyring), stored (key file) where no keyring\n"
    "runs, or none.\n"
    "\n"
    "'set' changes one setting. NAME is one of Adr, AdrImp, Jmeno, Username, Host, POP3,\n"
    "SMTP, CodePage, Version, LastUpdate, LogFile, LogView, Opakovat, Interval,\n"
    "SMTPpovolit, POPpovolit. Numbers are whole decimal numbers (CodePage 0 to 6);\n"
    "switches take 1/on/yes/true or 0/off/no/false. Store the password with 'login'.\n";

using Setup = Settings::TLumoMailSetup;

// Directory values pass through Settings::withTrailingSeparator before they are stored; Text
// values are stored as converted.
enum class Kind { Text, Directory };
using Field = std::variant<std::pair<QByteArray Setup::*, Kind>, std::int32_t Setup::*,
                           bool Setup::*, std::uint8_t Setup::*>;

// Pairs a setting's name on the command line with the member it sets; the variant alternative,
// chosen by the member's type, decides how assign() parses the value.
struct NamedField {
    const char* name;
    Field field;
};

// The settings that 'set' accepts, matched without regard to letter case; the password is not
// among them, since 'login' stores it.
const NamedField fields[] = {
    {"Adr", std::pair{&Setup::Adr, Kind::Directory}},
    {"AdrImp", std::pair{&Setup::AdrImp, Kind::Directory}},
    {"Jmeno", std::pair{&Setup::Jmeno, Kind::Text}},
    {"Username", std::pair{&Setup::Username, Kind::Text}},
    {"Host", std::pair{&Setup::Host, Kind::Text}},
    {"POP3", &Setup::POP3},
    {"SMTP", &Setup::SMTP},
    {"CodePage", &Setup::CodePage},
    {"Version", std::pair{&Setup::Version, Kind::Text}},
    {"LastUpdate", &Setup::LastUpdate},
    {"LogFile", &Setup::LogFile},
    {"LogView", &Setup::LogView},
    {"Opakovat", &Setup::Opakovat},
    {"Interval", &Setup::Interval},
    {"SMTPpovolit", &Setup::SMTPpovolit},
    {"POPpovolit", &Setup::POPpovolit},
};

// Maps a switch's text to on or off without regard to letter case, so 'YES' and 'Off' both work;
// an empty value counts as off, and anything else, such as '2', gives nothing, which assign()
// reports.
std::optional<bool> parseSwitch(const QString& text)
{
    static const QStringList on = {QStringLiteral("1"), QStringLiteral("on"), QStringLiteral("yes"),
                                   QStringLiteral("true")};
    static const QStringList off = {QStringLiteral("0"), QStringLiteral("off"),
                                    QStringLiteral("no"), QStringLiteral("false"), QString()};
    if (on.contains(text, Qt::CaseInsensitive))
        return true;
    if (off.contains(text, Qt::CaseInsensitive))
        return false;
    return std::nullopt;
}

// Sets one field from the command line's text; an error text when the value does not fit.
QString assign(Setup& setup, const Field& field, const QString& value)
{
    // One overload per alternative of Field; each parses `value` for its member's type and either
    // returns an error text with the member left as loaded, or stores the value and returns an
    // empty string.
    struct Visitor {
        Setup& setup;
        const QString& value;
        QString operator()(const std::pair<QByteArray Setup::*, Kind>& text) const
        {
            // Stored as Windows-1250 bytes, the encoding from which printSettings decodes it.
            QByteArray bytes = Platform::toWindows1250(value);
            setup.*text.first = text.second == Kind::Directory
                                    ? Settings::withTrailingSeparator(std::move(bytes))
                                    : std::move(bytes);
            return {};
        }
        QString operator()(std::int32_t Setup::*number) const
        {
            const auto parsed = Settings::parseWholeNumber(value.toLatin1());
            if (!parsed)
                return QStringLiteral("'%1' is not a whole number").arg(value);
            setup.*number = *parsed;
            return {};
        }
        QString operator()(bool Setup::*flag) const
        {
            const auto parsed = parseSwitch(value);
            if (!parsed)
                return QStringLiteral("'%1' is not on or off").arg(value);
            setup.*flag = *parsed;
            return {};
        }
        QString operator()(std::uint8_t Setup::*codePage) const
        {
            const auto parsed = Settings::parseWholeNumber(value.toLatin1());
            // The range is checked before narrowing, so '300' is refused rather than wrapping to
            // 44 in the uint8_t.
            if (!parsed || *parsed < 0 || *parsed > 6)
                return QStringLiteral("'%1' names no code page (0 to 6)").arg(value);
            setup.*codePage = std::uint8_t(*parsed);
            return {};
        }
    };
    return std::visit(Visitor{setup, value}, field);
}

// Whether a password is stored and which protection holds it; never the password.
QString passwordState(const Settings::StoredPassword& stored)
{
    using Settings::PasswordProtection;
    // Each protection gets its own wording; None, and any value outside the listed cases, falls
    // through to 'none'.
    switch (stored.protection) {
    case PasswordProtection::None:
        break;
    case PasswordProtection::Keyring:
        return QStringLiteral("stored (keyring)");
    case PasswordProtection::KeyFile:
        return QStringLiteral("stored (key file)");
    case PasswordProtection::Plain:
        return QStringLiteral("stored (plain text of an earlier release)");
    case PasswordProtection::Unreadable:
        return QStringLiteral("stored (cannot be read here: %1)")
            .arg(Settings::unreadableReason(stored));
    }
    return QStringLiteral("none");
}

// Loads the setup and the stored password from the same store, then prints one NAME=value line per
// stored value in registryValues() order, decoded from Windows-1250; LogFileName and the password
// state come last.
int printSettings(Context& context, Platform::RegistryStore& registry)
{
    Setup setup(registry);
    setup.Load(Settings::RegistryKey);
    // The password state needs the environment's key file and keyring; only the protection is
    // printed.
    const Platform::DataProtection protection(context.env.keyFile, context.env.keyring);
    const Settings::StoredPassword stored =
        Settings::LoadPassword(registry, protection, Settings::RegistryKey);
    for (const Setup::RegistryValue& value : setup.registryValues()) {
        context.print(QLatin1String(value.name) + QLatin1Char('=') +
                      Platform::fromWindows1250(value.text));
    }
    context.print(QStringLiteral("LogFileName=") + Platform::fromWindows1250(setup.LogFileName));
    context.print(QStringLiteral("Password=") + passwordState(stored));
    return Success;
}

// The setup is saved only when the value parses and the direction rule below holds, so a refused
// 'set' leaves the store as it was.
int setSetting(Context& context, Platform::RegistryStore& registry, const QString& name,
               const QString& value)
{
    const NamedField* named = nullptr;
    // Matching ignores letter case, so 'set adr X' changes Adr; the loop keeps the last match, but
    // no two names in the table are equal when case is ignored.
    for (const NamedField& candidate : fields) {
        if (name.compare(QLatin1String(candidate.name), Qt::CaseInsensitive) == 0)
            named = &candidate;
    }
    if (!named) {
        context.printError(
            QStringLiteral("settings set: unknown setting '%1' (see --help)").arg(name));
        return Usage;
    }
    // Loaded before the assignment, so the check below sees the stored value of the other setting
    // of each pair.
    Setup setup(registry);
    setup.Load(Settings::RegistryKey);
    QString problem = assign(setup, named->field, value);
    // A switched-on direction needs a directory. Only a change of the direction's own two
    // settings is refused: what else the store holds is left to them.
    struct Direction {
        const char* directory;
        QByteArray Setup::*path;
        const char* switchName;
        bool Setup::*on;
    };
    // Example: with SMTPpovolit on, 'set Adr X', where X names no absolute directory, is refused;
    // 'set Jmeno Y' with that same Adr is saved, because neither Adr nor SMTPpovolit changed; 'set
    // SMTPpovolit 0' turns the direction off, so the check does not apply.
    for (const Direction& direction :
         {Direction{"Adr", &Setup::Adr, "SMTPpovolit", &Setup::SMTPpovolit},
          Direction{"AdrImp", &Setup::AdrImp, "POPpovolit", &Setup::POPpovolit}}) {
        const bool changed = qstrcmp(named->name, direction.directory) == 0 ||
                             qstrcmp(named->name, direction.switchName) == 0;
        // problem.isEmpty() keeps a parse error from being replaced, and setup.*direction.on is
        // read after the assignment, so switching a direction on is checked as well as changing
        // its directory.
        if (problem.isEmpty() && changed && setup.*direction.on &&
            !Settings::namesDirectory(setup.*direction.path)) {
            problem =
                QStringLiteral("%1 is on, so %2 must name an absolute directory, not '%3'")
                    .arg(QLatin1String(direction.switchName), QLatin1String(direction.directory),
                         Platform::fromWindows1250(setup.*direction.path));
        }
    }
    if (!problem.isEmpty()) {
        context.printError(
            QStringLiteral("settings set %1: %2").arg(QLatin1String(named->name), problem));
        return Usage;
    }
    // A RegistryError thrown while saving reaches the catch in settingsCommand.
    setup.Save(Settings::RegistryKey);
    return Success;
}

} // namespace

// Dispatches on the arguments: none prints the settings, exactly 'set NAME VALUE' changes one, and
// anything else is a usage error. A RegistryError from loading or saving in either branch ends as
// DataError, reported with the store's file path.
int settingsCommand(const QStringList& arguments, Context& context)
{
    if (helpRequested(arguments, context, help))
        return Success;
    Platform::RegistryStore registry(context.env.registryFile);
    try {
        if (arguments.isEmpty())
            return printSettings(context, registry);
        if (arguments.size() == 3 && arguments[0] == QLatin1String("set"))
            return setSetting(context, registry, arguments[1], arguments[2]);
    } catch (const Platform::RegistryError& error) {
        context.printError(QStringLiteral("settings in %1: %2")
                               .arg(registry.filePath(), QString::fromStdString(error.what())));
        return DataError;
    }
    return unexpectedArguments(context, "settings");
}

} // namespace Cli
