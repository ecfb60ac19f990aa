#include "platform/fileremoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// More files than removers, and among them what cannot or must not be removed: the answers
// keep the order of the paths whichever thread removed which.
TEST(FileRemovalTest, RemovesEachFileAndSaysWhichInTheOrderGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    QList<bool> expected;
    for (int i = 0; i < 40; ++i) {
        const QString path = dir.filePath(QStringLiteral("file-%1.xml").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000 + i, 'x'));
        paths << path;
        expected << true;
        if (i == 7) {
            paths << dir.filePath(QStringLiteral("never-there.xml"));
            expected << false;
        }
        if (i == 21) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("subdirectory")));
            paths << dir.filePath(QStringLiteral("subdirectory"));
            expected << false;
        }
        if (i == 33) {
            // The link goes, the file it points to stays.
            ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target.xml")),
                                    dir.filePath(QStringLiteral("link.xml"))));
            QFile target(dir.filePath(QStringLiteral("target.xml")));
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            paths << dir.filePath(QStringLiteral("link.xml"));
            expected << true;
        }
    }

    EXPECT_EQ(Platform::removeFiles(paths), expected);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList({QStringLiteral("subdirectory"), QStringLiteral("target.xml")}));
    EXPECT_EQ(Platform::removeFiles({}), QList<bool>());
}

} // namespace
