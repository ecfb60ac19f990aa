#include "password.h"

namespace Settings {

namespace {
constexpr char passwordValue[] = "ID";
}

void SavePassword(Platform::RegistryStore& registry, const Platform::DataProtection& protection,
                  QByteArrayView key, QByteArrayView password)
{
    registry.WriteSetting(key, passwordValue, protection.protect(password));
}

QByteArray LoadPassword(const Platform::RegistryStore& registry,
                        const Platform::DataProtection& protection, QByteArrayView key)
{
    const QByteArray stored = registry.ReadSetting(key, passwordValue);
    if (!Platform::DataProtection::isProtected(stored))
        return stored;
    return protection.unprotect(stored).value_or(QByteArray());
}

} // namespace Settings
