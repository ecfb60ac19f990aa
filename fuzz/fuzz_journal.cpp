// The journal read back from one file: every line parsed, and the sent files gathered by
// path as a run looks them up.
#include "costbound.h"
#include "mail/journal.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QTemporaryDir directory;
    static const Mail::Journal journal(directory.path() + QLatin1Char('/'));
    {
        QFile file(journal.currentFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
                static_cast<qint64>(size)) {
            std::fprintf(stderr, "cannot write the journal file\n");
            std::abort();
        }
    }
    Fuzz::CostBound bound(size);
    const Mail::JournalContents contents = journal.readAll();
    (void)Mail::sentFiles(contents);
    return 0;
}
