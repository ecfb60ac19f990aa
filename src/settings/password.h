// The mailbox password in the registry value "ID", protected at rest.
#pragma once

#include "dataprotection.h"
#include "registrystore.h"

#include <QByteArray>

namespace Settings {

// Stores the password in protected form under "ID"; its own text is never written.
// Throws RegistryError when the value cannot be stored, std::runtime_error when no
// protection key can be had.
void SavePassword(Platform::RegistryStore& registry, const Platform::DataProtection& protection,
                  QByteArrayView key, QByteArrayView password);

// The stored password, or an empty text when none is stored. A plain-text value left by an
// earlier release is returned as it stands. A protected value that cannot be unprotected
// (another machine's key, damaged text) also gives an empty text, so that the password is
// asked for again instead of sending the protected text to the server.
[[nodiscard]] QByteArray LoadPassword(const Platform::RegistryStore& registry,
                                      const Platform::DataProtection& protection,
                                      QByteArrayView key);

} // namespace Settings
