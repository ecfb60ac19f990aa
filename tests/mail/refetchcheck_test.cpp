// RefetchCheck: whether an incoming run guards against saving twice, and what it finds of
// a part a killed run saved, read from a real journal.
#include "mail/journal.h"
#include "mail/placementintents.h"
#include "mail/refetchcheck.h"
#include "mail/sha256.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QByteArray account = "lekar@lumo.example@127.0.0.1";
const QByteArray savedContent = "<vysledky/>";

QByteArray sha256Of(const QByteArray& content)
{
    Mail::Sha256 digest;
    digest.update(content.constData(), size_t(content.size()));
    return digest.hexDigest();
}

Mail::ReceivedMessage::Part partWith(const QByteArray& content)
{
    Mail::ReceivedMessage::Part part;
    part.isAttachment = true;
    part.fileName = QStringLiteral("vysledky.xml");
    part.writeContent = [content](const Mail::ContentSink& sink) {
        return sink(content.constData(), size_t(content.size()));
    };
    return part;
}

struct GuardCase {
    const char* name;
    bool deleteOnServer;
    bool serverNamesMessages;
    bool guards;
};

class RefetchCheckTest : public ::testing::TestWithParam<GuardCase> {
protected:
    QTemporaryDir dir;
    QString directory() const { return dir.path() + QLatin1Char('/'); }

    // The journal records part 1 of message "U1" as saved by an earlier run.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Mail::Journal(directory())
            .append({{QDateTime::currentDateTimeUtc(), Mail::JournalEntry::Direction::In,
                      savedContent.size(), sha256Of(savedContent), "U1", 1, 1, account,
                      directory() + QStringLiteral("vysledky.xml")}});
    }

    Mail::RefetchCheck check(bool deleteOnServer, bool serverNamesMessages) const
    {
        return Mail::RefetchCheck(deleteOnServer, serverNamesMessages, Mail::Journal(directory()),
                                  Mail::PlacementIntents(directory()), account);
    }
};

// Only a run that deletes what it fetched, from a server that names its messages, leaves
// alone what the journal records; every other run saves each fetch anew.
TEST_P(RefetchCheckTest, GuardsOnlyWhereMessagesAreNamedAndDeleted)
{
    const GuardCase& c = GetParam();
    Mail::RefetchCheck refetch = check(c.deleteOnServer, c.serverNamesMessages);
    EXPECT_EQ(refetch.guards(), c.guards);
    refetch.startMessage();
    const auto earlier = refetch.savedBefore("U1", 1, partWith(savedContent));
    EXPECT_EQ(earlier.has_value(), c.guards);
    EXPECT_EQ(refetch.resumedSaving(), c.guards);
    if (earlier) {
        EXPECT_EQ(earlier->path, directory() + QStringLiteral("vysledky.xml"));
        EXPECT_TRUE(earlier->recorded);
        EXPECT_EQ(earlier->size, savedContent.size());
        EXPECT_EQ(earlier->sha256, sha256Of(savedContent));
    }
}

INSTANTIATE_TEST_SUITE_P(Fetches, RefetchCheckTest,
                         ::testing::Values(GuardCase{"NamedAndDeleted", true, true, true},
                                           GuardCase{"LeftOnTheServer", false, true, false},
                                           GuardCase{"WithoutNames", true, false, false},
                                           GuardCase{"NeitherNamedNorDeleted", false, false,
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

class RefetchCheckContentTest : public RefetchCheckTest {};

// A part that came again with other content, or another part of the message, is saved; the
// next message starts without the last one's resumed files.
TEST_F(RefetchCheckContentTest, OtherContentOrPartIsSavedAndEachMessageStartsAfresh)
{
    Mail::RefetchCheck refetch = check(true, true);
    refetch.startMessage();
    EXPECT_FALSE(refetch.savedBefore("U1", 1, partWith("<jine/>")));
    EXPECT_FALSE(refetch.savedBefore("U1", 2, partWith(savedContent)));
    EXPECT_FALSE(refetch.savedBefore("U2", 1, partWith(savedContent)));
    EXPECT_FALSE(refetch.resumedSaving());
    ASSERT_TRUE(refetch.savedBefore("U1", 1, partWith(savedContent)));
    EXPECT_TRUE(refetch.resumedSaving());
    refetch.startMessage();
    EXPECT_FALSE(refetch.resumedSaving());
}

} // namespace
