// TLumoMailSetup: the program's settings, kept as string values under one registry key.
//
// Life cycle: the main window (or lumomail-cli) creates one object, calls Load once at
// start and Save after the settings were changed. The password (ID) is held here in
// memory only; SavePassword and LoadPassword (password.h) store it.
//
// Texts are Windows-1250. Registry encoding: texts as they stand, numbers as decimal text,
// flags as "1" or an empty text (any non-empty text reads as on, "0" included).
#pragma once

#include "platform/registrystore.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace Settings {

// The key every caller passes: HKEY_LOCAL_MACHINE\Software\Vendamo\Lumo.
inline constexpr QByteArrayView RegistryKey = "\\Software\\Vendamo\\Lumo";

// Version of this release, the default of Version.
inline constexpr QByteArrayView ProgramVersion = "01.009";

class TLumoMailSetup {
public:
    explicit TLumoMailSetup(Platform::RegistryStore& registry) : m_registry(&registry) {}

    QByteArray Jmeno;    // sender's display name; empty means not yet configured
    QByteArray Username; // mailbox login, also the sender's address
    QByteArray Host;     // mail server for SMTP and POP3
    std::int32_t SMTP = 0;
    std::int32_t POP3 = 0;
    bool LogFile = false;      // traffic log file while sending and receiving
    bool LogView = false;      // run messages in the main window's log pane
    QByteArray ID;             // the mailbox password, in memory only
    QByteArray Adr;            // export directory, ends with the directory separator when set
    QByteArray AdrImp;         // import directory, likewise
    QByteArray LogFileName;    // traffic log, relative to the program directory
    bool Opakovat = false;     // runs repeat on the timer
    std::int32_t Interval = 0; // seconds between repeated runs
    bool SMTPpovolit = false;  // outgoing runs enabled
    bool POPpovolit = false;   // incoming runs enabled
    std::uint8_t CodePage = 0; // viewer code-page index; 0 to 6 name a code page
    QByteArray Version;
    std::int32_t LastUpdate = 0; // day number since 30 December 1899; 0 is never

    // Fills the fields from `key` (the store read once), defaults for what is absent. A
    // number that is missing, not a whole number or unreadable takes its default silently;
    // a text or flag value of a non-string type throws RegistryError ("Invalid data type for
    // '<name>'"), leaving the fields after it as they were.
    void Load(QByteArrayView key);

    // Writes the sixteen values in their fixed order in one save (never ID or LogFileName):
    // all of them, or none and a RegistryError naming the first. Used when the user
    // confirmed every field.
    void Save(QByteArrayView key);

    // After a change of the fields named in `changed`: Save when the last Load read every
    // value; after a failed Load only the named values, since the fields Load did not reach
    // hold defaults, not what the store holds.
    void SaveChanged(QByteArrayView key, std::initializer_list<const char*> changed);

    // The store the settings live in, for values kept beside the sixteen (the online
    // update's UpdateIssued).
    [[nodiscard]] Platform::RegistryStore& registry() const { return *m_registry; }

    // True once a Load read every value, or a Save wrote every field.
    [[nodiscard]] bool holdsWholeStore() const { return m_holdsWholeStore; }

    // The sixteen registry values as Save writes them, in Save's order.
    struct RegistryValue {
        const char* name;
        QByteArray text;
    };
    [[nodiscard]] QList<RegistryValue> registryValues() const;

private:
    Platform::RegistryStore* m_registry;
    bool m_holdsWholeStore = false;
};

// The decimal text of a whole number as the registry stores it: optional "+" or "-" and
// digits, within the signed 32-bit range. Nothing for anything else (empty text included).
[[nodiscard]] std::optional<std::int32_t> parseWholeNumber(QByteArrayView text);

// A directory setting as the program keeps it: a non-empty text ends with the directory
// separator.
[[nodiscard]] QByteArray withTrailingSeparator(QByteArray directory);

// Only an absolute path names a directory. An empty, relative or (outside Windows)
// drive-letter text names none, so that nothing is ever listed, sent, saved or deleted
// relative to the working directory.
[[nodiscard]] bool namesDirectory(QByteArrayView directory);

// The first directory setting ("Adr" for sending, "AdrImp" for receiving) of a switched-on
// direction that names no directory; nullptr when both are usable.
[[nodiscard]] const char* unusableDirectorySetting(const TLumoMailSetup& setup);

// The Czech (Windows-1250) text that names a directory setting ("Adr" or "AdrImp") whose
// `value` names no directory, for the user to fix it.
[[nodiscard]] QByteArray directorySettingProblem(const char* setting, const QByteArray& value);

} // namespace Settings
