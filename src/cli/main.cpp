#include "cli/cli.h"
#include "platform/secretkeyring.h"

#include <QCoreApplication>
#include <QFile>
#include <termios.h>
#include <unistd.h>

namespace {

void setTerminalEcho(bool on)
{
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0)
        return;
    if (on)
        settings.c_lflag |= ECHO;
    else
        settings.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

} // namespace

int main(int argc, char* argv[])
{
    const std::unique_ptr<QCoreApplication> application = Cli::createApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumo Mail"));

    QFile in;
    QFile out;
    QFile err;
    // Unbuffered output, so that what a command prints interleaves with its errors.
    if (!in.open(stdin, QIODevice::ReadOnly) ||
        !out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return Cli::IoError;
    }
    Cli::Environment environment = Cli::installedEnvironment(in, out, err);
    const Platform::SecretKeyring keyring;
    environment.keyring = &keyring;
    if (isatty(STDIN_FILENO))
        environment.setInputEcho = setTerminalEcho;
    return Cli::runCli(QCoreApplication::arguments().mid(1), environment);
}
