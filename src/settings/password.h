// The mailbox password in the registry value "ID", protected at rest.
#pragma once

#include "platform/dataprotection.h"
#include "platform/registrystore.h"

#include <QByteArray>
#include <QString>

namespace Settings {

// How the value under "ID" stands.
enum class PasswordProtection {
    None,       // no password is stored
    Keyring,    // protected under the key in the user's keyring
    KeyFile,    // protected under the key file
    Plain,      // plain text left by an earlier release
    Unreadable, // protected, but no key at hand opens it (another machine or user, a
                // refusing keyring, damaged text)
};

struct StoredPassword {
    QByteArray password; // empty unless the value could be read
    PasswordProtection protection = PasswordProtection::None;
    QString keyringError; // why the keyring's key could not be had, when it could not
};

// Where the key of the stored password is to be kept.
enum class KeyPlace {
    AsChosen, // as the last login chose: the key file if it chose so, else as below
    Keyring,  // the keyring whenever one runs, else the key file; the choice of the key file ends
    KeyFile,  // the key file, and so from now on: a machine that runs unattended after a boot,
              // where no logon unlocks the keyring
};

// Whether the last login chose the key file (KeyPlace::KeyFile).
[[nodiscard]] bool KeyFileChosen(const Platform::RegistryStore& registry, QByteArrayView key);

// Stores the password in protected form under "ID"; its own text is never written. Under
// the keyring's key, a key file left from before the keyring is removed afterwards. A
// choice of place is stored with "ID" in one save.
// Throws RegistryError when the value cannot be stored, std::runtime_error when no
// protection key can be had (a locked keyring among the reasons); "ID" is then unchanged.
void SavePassword(Platform::RegistryStore& registry, const Platform::DataProtection& protection,
                  QByteArrayView key, QByteArrayView password, KeyPlace place = KeyPlace::AsChosen);

// The stored password and how it is kept. A plain-text value left by an earlier release is
// returned as it stands. A protected value that cannot be unprotected gives an empty
// password, so that it is asked for again instead of sending the protected text to the
// server; the value itself stays, for a keyring that refuses now may open later.
[[nodiscard]] StoredPassword LoadPassword(const Platform::RegistryStore& registry,
                                          const Platform::DataProtection& protection,
                                          QByteArrayView key);

// Why an Unreadable password could not be read, in a few words for a message.
[[nodiscard]] QString unreadableReason(const StoredPassword& stored);

// After a login with `stored`: a password kept under the key file moves under the
// keyring's key when a keyring runs now, and the key file goes; only the protected form is
// rewritten, the password never reaches a file. Nothing is changed when the key file was
// chosen or the keyring refuses (the key file then keeps serving). True when the password
// moved.
bool MovePasswordToKeyring(Platform::RegistryStore& registry,
                           const Platform::DataProtection& protection, QByteArrayView key,
                           const StoredPassword& stored);

} // namespace Settings
