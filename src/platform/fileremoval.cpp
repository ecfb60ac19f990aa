#include "platform/fileremoval.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

// Enough to hide the file system's waits; more only add threads.
constexpr qsizetype removers = 4;

} // namespace

QList<bool> removeFiles(const QStringList& paths)
{
    std::vector<char> removed(size_t(paths.size()), 0);
    std::atomic<qsizetype> next{0};
    const auto remove = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++)
            removed[size_t(i)] = ::unlink(QFile::encodeName(paths[i]).constData()) == 0;
    };
    {
        std::vector<std::jthread> helpers;
        for (qsizetype i = 1; i < std::min(removers, paths.size()); ++i)
            helpers.emplace_back(remove);
        remove();
    } // the helpers have ended
    return QList<bool>(removed.begin(), removed.end());
}

} // namespace Platform
