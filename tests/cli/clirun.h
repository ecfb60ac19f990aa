// lumomail-cli run in process, its streams in buffers, its files in a temporary directory.
#pragma once

#include "cli.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace CliTest {

struct CliRun {
    int status;
    QByteArray out;
    QByteArray err;
};

class CliFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString programDirectory() const { return dir.path() + QStringLiteral("/home/"); }
    QString exportDir() const { return dir.path() + QStringLiteral("/export/"); }
    QString importDir() const { return dir.path() + QStringLiteral("/import/"); }

    CliRun run(const QStringList& arguments, const QByteArray& input = {})
    {
        QBuffer in;
        in.setData(input);
        QBuffer out;
        QBuffer err;
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        Cli::Environment env{in,
                             out,
                             err,
                             dir.filePath(QStringLiteral("registry.reg")),
                             programDirectory() + QStringLiteral("password.key"),
                             programDirectory(),
                             {}};
        const int status = Cli::runCli(arguments, env);
        return {status, out.data(), err.data()};
    }

    void set(const char* name, const QString& value)
    {
        const CliRun result =
            run({QStringLiteral("settings"), QStringLiteral("set"), QLatin1String(name), value});
        ASSERT_EQ(result.status, 0) << name << ": " << result.err.constData();
    }
};

inline void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Every entry below `root`, hidden ones too, relative and sorted; directories end in "/".
inline QStringList entriesUnder(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries << QDir(root).relativeFilePath(path) +
                       (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    entries.sort();
    return entries;
}

} // namespace CliTest
