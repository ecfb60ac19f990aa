// For the process tests: writes the attachments of mail messages (Maildir files) into a
// directory, one file each, named <message>.<part>, so that a script can compare contents.
//
//   lumo_attachment_dump OUTDIR MESSAGE...
#include "mail/receivedmessage.h"

#include <QByteArray>
#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fputs("usage: lumo_attachment_dump OUTDIR MESSAGE...\n", stderr);
        return 2;
    }
    const QByteArray outDir(argv[1]);
    for (int m = 2; m < argc; ++m) {
        const int in = ::open(argv[m], O_RDONLY);
        if (in < 0) {
            std::fprintf(stderr, "cannot read %s\n", argv[m]);
            return 1;
        }
        const Mail::ReceivedMessage message(in);
        int part = 0;
        for (const auto& p : message.parts()) {
            if (!p.isAttachment)
                continue;
            const QByteArray path =
                outDir + '/' + QByteArray::number(m - 1) + '.' + QByteArray::number(++part);
            const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const bool written =
                out >= 0 && p.writeContent([out](const char* data, std::size_t length) {
                    return ::write(out, data, length) == ssize_t(length);
                });
            if (out >= 0)
                ::close(out);
            if (!written) {
                std::fprintf(stderr, "cannot write %s\n", path.constData());
                return 1;
            }
        }
        ::close(in);
    }
    return 0;
}
