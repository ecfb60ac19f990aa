// registry_writer FILE PREFIX COUNT: saves the values PREFIX0 .. PREFIX<COUNT-1> (each holding
// "value of " and its name) under \Software\Vendamo\Lumo of the registry store FILE, one
// WriteSetting each.
#include "platform/registryerror.h"
#include "platform/registrystore.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: registry_writer FILE PREFIX COUNT\n");
        return 2;
    }
    Platform::RegistryStore store(QString::fromLocal8Bit(argv[1]));
    const QByteArray prefix(argv[2]);
    const int count = std::atoi(argv[3]);
    try {
        for (int i = 0; i < count; ++i) {
            const QByteArray name = prefix + QByteArray::number(i);
            store.WriteSetting("\\Software\\Vendamo\\Lumo", name, "value of " + name);
        }
    } catch (const Platform::RegistryError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
