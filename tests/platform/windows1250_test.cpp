#include "platform/windows1250.h"

#include <gtest/gtest.h>

using Platform::fromWindows1250;
using Platform::toWindows1250;

TEST(Windows1250, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int byte = 0; byte < 256; ++byte)
        all.append(char(byte));
    const QString text = fromWindows1250(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toWindows1250(text), all);
}

TEST(Windows1250, CzechLettersAndMarksMapToTheirUnicodeCharacters)
{
    // "Příliš žluťoučký kůň" and the euro sign, as Windows-1250 bytes.
    const QByteArray bytes("P\xF8\xED\x6C\x69\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \x80");
    EXPECT_EQ(fromWindows1250(bytes), QString::fromUtf8("Příliš žluťoučký kůň €"));
}

TEST(Windows1250, CharactersItCannotHoldBecomeQuestionMarks)
{
    // Greek alpha, a Cyrillic letter, and one character beyond the Basic Multilingual Plane
    // (two UTF-16 units, still one "?").
    EXPECT_EQ(toWindows1250(QString::fromUtf8("a\u03B1b\u0416c\U0001F600d")),
              QByteArray("a?b?c?d"));
}
