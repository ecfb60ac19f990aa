/*
 * Keeps the mailbox password under "ID" only in protected form, under either the protection as
 * passed or its keyring-less variant. The "IDKeyFile" flag, read by KeyFileChosen, records a
 * deliberate choice of the key file; chosenProtection turns that flag into the protection used
 * both when saving with KeyPlace::AsChosen and when loading, so a password is opened under the
 * same kind of key it was saved under. MovePasswordToKeyring takes LoadPassword's result and calls
 * SavePassword to re-protect a key-file password under the keyring's key.
 */
#include "settings/password.h"

#include "platform/reasontexts.h"

#include <stdexcept>

namespace Settings {

namespace {
constexpr char passwordValue[] = "ID";
// "1" while the key is kept in the key file by choice.
constexpr char keyFileValue[] = "IDKeyFile";

// The protection the stored password is under: without the keyring once the key file was
// chosen.
Platform::DataProtection chosenProtection(const Platform::RegistryStore& registry,
                                          const Platform::DataProtection& protection,
                                          QByteArrayView key)
{
    return KeyFileChosen(registry, key) ? protection.withoutKeyring() : protection;
}
} // namespace

bool KeyFileChosen(const Platform::RegistryStore& registry, QByteArrayView key)
{
    // Only the exact text "1" counts; any other text, including the "0" written when the keyring
    // is chosen back, reads as not chosen.
    return registry.ReadSetting(key, keyFileValue) == "1";
}

void SavePassword(Platform::RegistryStore& registry, const Platform::DataProtection& protection,
                  QByteArrayView key, QByteArrayView password, KeyPlace place)
{
    // AsChosen follows the stored flag, KeyFile always drops the keyring, and Keyring uses the
    // protection exactly as passed.
    const Platform::DataProtection used = place == KeyPlace::AsChosen
                                              ? chosenProtection(registry, protection, key)
                                          : place == KeyPlace::KeyFile ? protection.withoutKeyring()
                                                                       : protection;
    // The password is protected before anything is written, so a failure to get a key leaves the
    // store untouched.
    QList<Platform::RegistryStore::NamedValue> values{{passwordValue, used.protect(password)}};
    // The flag travels in the same WriteSettings call as "ID", so both change together; "0" is
    // written only over a standing "1".
    if (place == KeyPlace::KeyFile)
        values.append(Platform::RegistryStore::NamedValue(keyFileValue, "1"));
    else if (place == KeyPlace::Keyring && KeyFileChosen(registry, key))
        values.append(Platform::RegistryStore::NamedValue(keyFileValue, "0"));
    registry.WriteSettings(key, values);
    // Nothing is protected under a key file left from before the keyring any more.
    if (used.keySource() == Platform::KeySource::Keyring)
        used.removeKeyFile();
}

StoredPassword LoadPassword(const Platform::RegistryStore& registry,
                            const Platform::DataProtection& protection, QByteArrayView key)
{
    QByteArray stored = registry.ReadSetting(key, passwordValue);
    // An empty value reads as no password, with protection None.
    if (stored.isEmpty())
        return {};
    if (!Platform::DataProtection::isProtected(stored))
        return {std::move(stored), PasswordProtection::Plain, {}};
    // The same choice of protection as SavePassword's AsChosen, so a key-file choice is never
    // opened through the keyring.
    Platform::DataProtection::Unprotected opened =
        chosenProtection(registry, protection, key).unprotect(stored);
    // The password stays empty and the keyring's error is kept for unreadableReason.
    if (!opened.secret)
        return {{}, PasswordProtection::Unreadable, std::move(opened.keyringError)};
    // The keyring's error is passed on even on success, for a password the key file opened after
    // the keyring failed.
    return {std::move(*opened.secret),
            opened.source == Platform::KeySource::Keyring ? PasswordProtection::Keyring
                                                          : PasswordProtection::KeyFile,
            std::move(opened.keyringError)};
}

QString unreadableReason(const StoredPassword& stored)
{
    if (!stored.keyringError.isEmpty())
        return Platform::reasonSentence(Platform::Reason::KeyringInPasswordReason)
            .arg(stored.keyringError);
    return Platform::reasonSentence(Platform::Reason::NoKeyOpensPassword);
}

bool MovePasswordToKeyring(Platform::RegistryStore& registry,
                           const Platform::DataProtection& protection, QByteArrayView key,
                           const StoredPassword& stored)
{
    // Only a key-file password moves, only while keyring protection is on offer, and never against
    // a deliberate key-file choice.
    if (stored.protection != PasswordProtection::KeyFile ||
        protection.keySource() != Platform::KeySource::Keyring || KeyFileChosen(registry, key)) {
        return false;
    }
    // With the flag already off, KeyPlace::Keyring writes "ID" alone, and SavePassword then
    // removes the leftover key file.
    try {
        SavePassword(registry, protection, key, stored.password, KeyPlace::Keyring);
        return true;
    } catch (const std::exception&) {
        return false; // the keyring refused or the store is read-only: the key file serves on
    }
}

} // namespace Settings
