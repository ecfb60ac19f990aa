// Protects a secret in a process of its own, for the test of processes that create the
// keyring's key at once: keyring_protector KEY-FILE SERVICE SECRET prints the protected
// text.
#include "platform/dataprotection.h"
#include "platform/secretkeyring.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    if (argc != 4)
        return 2;
    const Platform::SecretKeyring keyring(QString::fromLocal8Bit(argv[2]));
    const Platform::DataProtection protection(QString::fromLocal8Bit(argv[1]), &keyring);
    try {
        const QByteArray text = protection.protect(argv[3]);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
