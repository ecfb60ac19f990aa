/*
 * Checks every Platform::Reason from 0 through lastReason. Each must have a non-empty Czech
 * sentence of its own that survives Windows-1250 unchanged. It must start in lower case, have no
 * closing period, and hold no listed English word outside lumomail-cli commands. Its %N places
 * must be numbered from 1 without gaps, and outside text must be placed into them exactly as
 * given.
 */
#include "platform/reasontexts.h"
#include "platform/windows1250.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using Platform::Reason;

namespace {

std::vector<Reason> allReasons()
{
    std::vector<Reason> reasons;
    // Reasons are taken as consecutive integers, so any value in the range is cast and tested,
    // even one the enum does not name.
    for (int value = 0; value <= int(Platform::lastReason); ++value)
        reasons.push_back(Reason(value));
    return reasons;
}

// Words that would betray a sentence left in English (Czech shares none of them: not "a",
// "by", "no" or "to", which are Czech words too).
const QSet<QString> englishWords = {
    QStringLiteral("the"),         QStringLiteral("an"),       QStringLiteral("with"),
    QStringLiteral("cannot"),      QStringLiteral("not"),      QStringLiteral("none"),
    QStringLiteral("failed"),      QStringLiteral("refused"),  QStringLiteral("connection"),
    QStringLiteral("file"),        QStringLiteral("key"),      QStringLiteral("keyring"),
    QStringLiteral("message"),     QStringLiteral("reply"),    QStringLiteral("is"),
    QStringLiteral("was"),         QStringLiteral("of"),       QStringLiteral("into"),
    QStringLiteral("from"),        QStringLiteral("for"),      QStringLiteral("in"),
    QStringLiteral("and"),         QStringLiteral("or"),       QStringLiteral("it"),
    QStringLiteral("its"),         QStringLiteral("did"),      QStringLiteral("answer"),
    QStringLiteral("read"),        QStringLiteral("write"),    QStringLiteral("closed"),
    QStringLiteral("error"),       QStringLiteral("password"), QStringLiteral("unknown"),
    QStringLiteral("certificate"), QStringLiteral("store"),    QStringLiteral("locked"),
    QStringLiteral("save"),
};

} // namespace

TEST(ReasonTexts, EveryReasonHasItsOwnCzechSentenceInWindows1250)
{
    QSet<QString> seen;
    for (const Reason reason : allReasons()) {
        const QString sentence = Platform::reasonSentence(reason);
        SCOPED_TRACE(sentence.toStdString());
        ASSERT_FALSE(sentence.isEmpty()) << "reason " << int(reason);
        // Every character survives Windows-1250: none became "?".
        const QByteArray text = Platform::reasonText(reason);
        EXPECT_EQ(Platform::fromWindows1250(text), sentence);
        // The sentence itself must hold no '?', or a character replaced during the Windows-1250
        // round trip could not be told from a real one.
        EXPECT_FALSE(sentence.contains(u'?'));
        // It goes on after "Důvod: ", in lower case.
        EXPECT_TRUE(sentence.front().isLower());
        EXPECT_FALSE(sentence.endsWith(u'.'));
        // A command to type stays as it is typed.
        QString prose = sentence;
        // Removes the command together with its options, e.g. "lumomail-cli --save-password" as a
        // whole, so option words such as "save" are not counted as English.
        prose.remove(QRegularExpression(QStringLiteral("lumomail-cli( -*[\\w-]+)*")));
        const QStringList words =
            prose.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts);
        for (const QString& word : words)
            EXPECT_FALSE(englishWords.contains(word)) << "an English word: " << word.toStdString();
        EXPECT_FALSE(seen.contains(sentence)) << "two reasons share one sentence";
        seen.insert(sentence);
    }
}

TEST(ReasonTexts, PlacesAreNumberedWithoutGapsSoThatEachIsFilled)
{
    // Only one digit is captured, so %10 would count as %1.
    const QRegularExpression place(QStringLiteral("%(\\d)"));
    for (const Reason reason : allReasons()) {
        const QString sentence = Platform::reasonSentence(reason);
        QSet<int> numbers;
        for (const auto& match : place.globalMatch(sentence))
            numbers.insert(match.captured(1).toInt());
        // With n distinct places, 1 to n must all appear; e.g. %1 and %3 give n = 2 and fail for
        // the missing %2.
        for (int number = 1; number <= int(numbers.size()); ++number)
            EXPECT_TRUE(numbers.contains(number)) << sentence.toStdString() << " lacks %" << number;
    }
}

TEST(ReasonTexts, WhatComesFromOutsideStaysAsItComes)
{
    struct Case {
        std::string filled;
        const char* expected;
    };
    // The path, server address and system message come back unchanged, including a path with
    // non-ASCII letters; the last case has no places to fill.
    const Case cases[] = {
        {Platform::reason(Reason::FileUnwritable, QStringLiteral("/data/Příjem/a.xml"),
                          QStringLiteral("Permission denied")),
         "soubor /data/Příjem/a.xml nelze zapsat; chyba systému: Permission denied"},
        {Platform::reason(Reason::ConnectFailed, QStringLiteral("mail.example.cz:465"),
                          QStringLiteral("Connection refused")),
         "nelze se připojit k serveru mail.example.cz:465; chyba systému: Connection refused"},
        {Platform::reason(Reason::RefusedLogin), "server odmítl přihlášení"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filled, c.expected);
}
