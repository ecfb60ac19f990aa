// Settings-store benchmark: Load and Save of the program's settings in stores that hold a
// whole exported branch beside them. Prints one line of figures per size; the cost should
// grow in proportion to the file.
//
// Usage: lumomail-storebench [VALUES...]   (default 1000 10000 100000)

#include "platform/registrystore.h"
#include "settings/lumomailsetup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

// Half the values in the program's own key, half in keys of ten values each, as an export
// of HKEY_LOCAL_MACHINE\Software leaves them.
QByteArray storeWith(int values)
{
    QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int key = 0; key < values / 20; ++key) {
        text += "[HKEY_LOCAL_MACHINE\\Software\\Jine\\" + QByteArray::number(key) + "]\r\n";
        for (int value = 0; value < 10; ++value)
            text += "\"Hodnota" + QByteArray::number(value) + "\"=\"" +
                    QByteArray::number(key * value) + "\"\r\n";
        text += "\r\n";
    }
    text += "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n\"Jmeno\"=\"MUDr. Test\"\r\n";
    for (int value = 0; value < values / 2; ++value)
        text += "\"Navic" + QByteArray::number(value) + "\"=dword:0000002a\r\n";
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(std::atoi(argv[i]));
    if (sizes.isEmpty())
        sizes = {1000, 10000, 100000};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.reg"));
    for (const int values : sizes) {
        const QByteArray bytes = storeWith(values);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return EXIT_FAILURE;
        file.close();

        Platform::RegistryStore registry(path);
        Settings::TLumoMailSetup setup(registry);
        QElapsedTimer clock;
        clock.start();
        setup.Load(Settings::RegistryKey);
        const double loadMs = clock.nsecsElapsed() / 1e6;
        clock.restart();
        setup.Save(Settings::RegistryKey);
        const double saveMs = clock.nsecsElapsed() / 1e6;
        if (setup.Jmeno != "MUDr. Test")
            return EXIT_FAILURE;
        std::printf("values=%d bytes=%lld load_ms=%.1f save_ms=%.1f\n", values,
                    static_cast<long long>(bytes.size()), loadMs, saveMs);
    }
    return EXIT_SUCCESS;
}
