// The tests' update server as a process of its own, for the desktop program under test:
//   lumo_update_file_server ROOT
// serves the files under ROOT as "/update/lumomail/<path>"; prints "<base URL> <test CA file>" on
// one line once it listens, then serves until killed.
#include "tests/support/httpsfileserver.h"
#include "tests/support/testcerts.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: lumo_update_file_server ROOT\n", stderr);
        return 2;
    }
    UpdateTest::HttpsFileServer server(QString::fromLocal8Bit(argv[1]));
    std::printf("%s %s\n", server.baseUrl().toString().toUtf8().constData(),
                TestSupport::testCertificates().caFile.toUtf8().constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
