// The registry under HKEY_LOCAL_MACHINE, as the program uses it: string values under one
// key. Outside Windows it is one file in regedit's export format (see regfile.h).
//
// Keys, names and values are Windows-1250 text, as the rest of the core holds them; the
// file itself is Unicode.
//
// The file is saved atomically with mode 0600, and every write re-reads it under a lock, so
// two processes writing at once lose nothing. A file that cannot be parsed is never
// overwritten: reads behave as for a missing key, writes fail naming the file and the line.
// The file is parsed once per ReadKey and once per WriteSettings, in time linear in its size.
//
// A key under HKEY_LOCAL_MACHINE\Software that the file lacks is looked for under
// Software\WOW6432Node, where a 32-bit program's settings lie in a store exported from
// 64-bit Windows; reads and writes then go to that key.
#pragma once

#include "platform/regfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace Platform {

// The values of one key as the file held them when it was read.
class RegistryKeyValues {
public:
    RegistryKeyValues() = default;
    explicit RegistryKeyValues(RegKey key) : m_key(std::move(key)) {}

    // As RegistryStore::ReadSetting, from this copy.
    [[nodiscard]] QByteArray ReadSetting(QByteArrayView name) const;

private:
    std::optional<RegKey> m_key;
};

class RegistryStore {
public:
    explicit RegistryStore(QString filePath);

    // $LUMOMAIL_REGISTRY if set and not empty, else $XDG_CONFIG_HOME/lumomail/registry.reg
    // (~/.config when that is unset).
    [[nodiscard]] static QString defaultFilePath();

    [[nodiscard]] const QString& filePath() const { return m_filePath; }

    // Writes `value` as the string value `name` of `key`, creating the key (and the file)
    // when missing. A key path that begins with "\" is taken from the root.
    // Throws RegistryError "Failed to set data for '<name>'" when the value cannot be stored.
    void WriteSetting(QByteArrayView key, QByteArrayView name, QByteArrayView value);

    // Writes several string values of `key` in one save: all of them or, on failure, none.
    // Throws RegistryError "Failed to set data for '<first name>'".
    using NamedValue = std::pair<QByteArray, QByteArray>;
    void WriteSettings(QByteArrayView key, const QList<NamedValue>& values);

    // The string value `name` of `key`, up to its first zero character; an empty text when
    // the key or the value does not exist, is empty, or the file cannot be read.
    // REG_EXPAND_SZ is returned unexpanded. Throws RegistryError "Invalid data type for
    // '<name>'" for a non-empty value of any other type. Never creates anything.
    [[nodiscard]] QByteArray ReadSetting(QByteArrayView key, QByteArrayView name) const;

    // Every value of `key`, from one reading of the file; empty as ReadSetting says.
    [[nodiscard]] RegistryKeyValues ReadKey(QByteArrayView key) const;

private:
    QString m_filePath;
};

} // namespace Platform
