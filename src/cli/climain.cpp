#include "cli/climain.h"

#include "cli/cli.h"
#include "cli/viewprinting.h"
#include "platform/secretkeyring.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace Cli {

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

// Beside this program in a build tree; where installed, in its own directory of programs
// that only other programs start (LUMO_PRINTING_PROGRAM_DIR, relative to this one's).
// Empty when this program's own place is unknown: a bare name would be looked up in the
// working directory, which may be a folder of received files.
std::string printingProgram()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 || self[0] != '/')
        return {};
    std::string directory(self, size_t(length));
    directory = directory.substr(0, directory.rfind('/') + 1);
    const std::string beside = directory + "lumomail-cli-pdf";
    if (::access(beside.c_str(), X_OK) == 0)
        return beside;
    return directory + LUMO_PRINTING_PROGRAM_DIR "/lumomail-cli-pdf";
}

} // namespace

int runMain(int argc, char** argv)
{
    const std::unique_ptr<QCoreApplication> application = createApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumo Mail"));

    QFile in;
    QFile out;
    QFile err;
    // Unbuffered output, so that what a command prints interleaves with its errors.
    if (!in.open(stdin, QIODevice::ReadOnly) ||
        !out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return IoError;
    }
    Environment environment = installedEnvironment(in, out, err);
    const Platform::SecretKeyring keyring;
    environment.keyring = &keyring;
    if (isatty(STDIN_FILENO))
        environment.setInputEcho = setTerminalEcho;
    return runCli(QCoreApplication::arguments().mid(1), environment);
}

bool printsPdf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return printsPdf(arguments);
}

int handToPrintingProgram(char** argv)
{
    const std::string program = printingProgram();
    if (program.empty()) {
        std::fprintf(stderr, "lumomail-cli: view: cannot find lumomail-cli-pdf, which prints "
                             "the PDF: the place of lumomail-cli is unknown\n");
        return Software;
    }
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "lumomail-cli: view: cannot start %s, which prints the PDF: %s\n",
                 program.c_str(), std::strerror(errno));
    return Software;
}

} // namespace Cli
