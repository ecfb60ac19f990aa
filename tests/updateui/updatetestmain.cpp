// The desktop program as a test build: the same program, but its update server and the
// vendor's public key come from the environment (LUMO_TEST_UPDATE_URL, and
// LUMO_TEST_UPDATE_KEY naming a PEM file). Never installed.
#include "app/desktopprogram.h"

#include <QFile>

int main(int argc, char* argv[])
{
    return runDesktopProgram(argc, argv, [](TfrLumoMail::Environment& environment) {
        environment.updateUrl = QUrl(qEnvironmentVariable("LUMO_TEST_UPDATE_URL"));
        QFile key(qEnvironmentVariable("LUMO_TEST_UPDATE_KEY"));
        environment.updatePublicKey = key.open(QIODevice::ReadOnly) ? key.readAll() : QByteArray();
    });
}
