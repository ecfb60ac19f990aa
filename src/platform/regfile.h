// The registry store's file format: regedit's export format ("Windows Registry Editor
// Version 5.00"). Pure parsing and writing, no file access.
//
// Read: UTF-8 with or without BOM, and UTF-16LE with BOM as regedit on Windows writes it.
// Written: UTF-8 without BOM, CR LF line ends.
// Values of every type are held as the registry holds them (type number and raw data), so
// a value this program does not understand is written back unchanged.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace Platform {

// Registry value types (winnt.h numbering).
enum RegType : std::uint32_t {
    RegNone = 0,
    RegSz = 1,       // text, UTF-16LE with a terminating zero
    RegExpandSz = 2, // the same, unexpanded
    RegBinary = 3,
    RegDword = 4, // 4 bytes, little-endian
};

struct RegValue {
    QString name; // empty for the key's default value ("@" in the file)
    std::uint32_t type = RegSz;
    QByteArray data; // raw registry data

    bool operator==(const RegValue&) const = default;
};

struct RegKey {
    QString path; // as in the section header, e.g. "HKEY_LOCAL_MACHINE\Software\Vendamo\Lumo"
    QList<RegValue> values;

    // Key paths and value names compare without regard to letter case, as in the registry.
    [[nodiscard]] const RegValue* findValue(QStringView name) const;
    // Replaces the type and data of the value of that name (keeping its place and the
    // spelling of its name, as the registry does), or appends it.
    void setValue(RegValue value);

    bool operator==(const RegKey&) const = default;
};

struct RegFile {
    QList<RegKey> keys;

    [[nodiscard]] const RegKey* findKey(QStringView path) const;
    // The key of that path, appended when missing.
    RegKey& key(QStringView path);

    bool operator==(const RegFile&) const = default;
};

struct RegParseError {
    int line = 0; // 1-based line of the file
    QString reason;
};

struct RegParseResult {
    std::optional<RegFile> file; // set on success
    RegParseError error;         // meaningful when file is empty
};

[[nodiscard]] RegParseResult parseRegFile(QByteArrayView bytes);
[[nodiscard]] QByteArray serializeRegFile(const RegFile& file);

// REG_SZ data for a text: UTF-16LE plus the terminating zero.
[[nodiscard]] QByteArray regStringData(QStringView text);
// The text of REG_SZ or REG_EXPAND_SZ data, up to its first zero character.
[[nodiscard]] QString regStringText(QByteArrayView data);

} // namespace Platform
