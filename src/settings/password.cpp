#include "settings/password.h"

#include <stdexcept>

namespace Settings {

namespace {
constexpr char passwordValue[] = "ID";
}

void SavePassword(Platform::RegistryStore& registry, const Platform::DataProtection& protection,
                  QByteArrayView key, QByteArrayView password)
{
    registry.WriteSetting(key, passwordValue, protection.protect(password));
    // Nothing is protected under a key file left from before the keyring any more.
    if (protection.keySource() == Platform::KeySource::Keyring)
        protection.removeKeyFile();
}

StoredPassword LoadPassword(const Platform::RegistryStore& registry,
                            const Platform::DataProtection& protection, QByteArrayView key)
{
    QByteArray stored = registry.ReadSetting(key, passwordValue);
    if (stored.isEmpty())
        return {};
    if (!Platform::DataProtection::isProtected(stored))
        return {std::move(stored), PasswordProtection::Plain, {}};
    Platform::DataProtection::Unprotected opened = protection.unprotect(stored);
    if (!opened.secret)
        return {{}, PasswordProtection::Unreadable, std::move(opened.keyringError)};
    return {std::move(*opened.secret),
            opened.source == Platform::KeySource::Keyring ? PasswordProtection::Keyring
                                                          : PasswordProtection::KeyFile,
            std::move(opened.keyringError)};
}

QString unreadableReason(const StoredPassword& stored)
{
    if (!stored.keyringError.isEmpty())
        return QStringLiteral("keyring: %1").arg(stored.keyringError);
    return QStringLiteral("no key at hand opens it: stored by another user or machine, or damaged");
}

bool MovePasswordToKeyring(Platform::RegistryStore& registry,
                           const Platform::DataProtection& protection, QByteArrayView key,
                           const StoredPassword& stored)
{
    if (stored.protection != PasswordProtection::KeyFile ||
        protection.keySource() != Platform::KeySource::Keyring) {
        return false;
    }
    try {
        SavePassword(registry, protection, key, stored.password);
        return true;
    } catch (const std::exception&) {
        return false; // the keyring refused or the store is read-only: the key file serves on
    }
}

} // namespace Settings
