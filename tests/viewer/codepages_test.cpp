#include "tests/support/rownames.h"
#include "viewer/codepages.h"

#include <climits>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <string>

// Readable failure messages for byte strings.
static void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << bytes.toHex(' ').toStdString();
}

namespace Viewer {
namespace {

using namespace Settings; // the code pages by their index in the settings

QByteArray bytesFrom(int first, int last)
{
    QByteArray bytes;
    for (int b = first; b <= last; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// The national repertoire as the Windows-1250 bytes above 0x7F, listed independently of the
// program's table: a few below 0xC0, and 0xC0 to 0xFF without 16 of them.
bool inRepertoire(int byte)
{
    static const std::set<int> belowC0 = {
        0x82, 0x84, 0x85, 0x86, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x93, 0x96, 0x97,
        0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1, 0xA3, 0xA5, 0xA7, 0xA8, 0xA9,
        0xAB, 0xAC, 0xAE, 0xAF, 0xB0, 0xB3, 0xB6, 0xB7, 0xB9, 0xBB, 0xBC, 0xBE, 0xBF};
    static const std::set<int> notFromC0 = {0xC2, 0xC3, 0xC7, 0xCB, 0xCE, 0xD0, 0xD7, 0xDE,
                                            0xE2, 0xE3, 0xE7, 0xEB, 0xEE, 0xF0, 0xFE, 0xFF};
    if (byte >= 0xC0)
        return byte <= 0xFF && !notFromC0.contains(byte);
    return belowC0.contains(byte);
}

int converted(int codePage, int byte)
{
    const QByteArray out = ConvertCodePage(QByteArray(1, static_cast<char>(byte)), codePage);
    return out.size() == 1 ? static_cast<unsigned char>(out[0]) : -1;
}

// One byte of a code page and the Windows-1250 byte it must become, read off the published
// charts by hand.
struct Sample : TestSupport::NamedRow {
    int byte;
    int expected;
};

struct SampleCase : Sample {
    int codePage;
};

class SampleTest : public testing::TestWithParam<SampleCase> {};

TEST_P(SampleTest, BecomesWindows1250Byte)
{
    EXPECT_EQ(converted(GetParam().codePage, GetParam().byte), GetParam().expected);
}

template <typename... S> auto samplesOf(int codePage, S... samples)
{
    return testing::Values(SampleCase{samples, codePage}...);
}

INSTANTIATE_TEST_SUITE_P(
    Windows1250, SampleTest,
    samplesOf(CpWindows1250, Sample{"c_caron_kept", 0xE8, 0xE8}, Sample{"s_caron_kept", 0x9A, 0x9A},
              Sample{"euro_blank", 0x80, 0x20}, Sample{"nbsp_blank", 0xA0, 0x20},
              Sample{"a_breve_blank", 0xE3, 0x20}, Sample{"dot_above_blank", 0xFF, 0x20}),
    TestSupport::RowName{});

INSTANTIATE_TEST_SUITE_P(Iso1, SampleTest,
                         samplesOf(CpIso1, Sample{"c_caron", 0xE3, 0xE8},
                                   Sample{"r_caron", 0xDE, 0xF8}, Sample{"S_caron", 0xB7, 0x8A},
                                   Sample{"Z_acute", 0xE8, 0x8F}, Sample{"middle_dot", 0x80, 0xB7},
                                   Sample{"E_ogonek_second_place", 0xA2, 0xCA},
                                   Sample{"FD_blank", 0xFD, 0x20},
                                   Sample{"unlisted_85_blank", 0x85, 0x20}),
                         TestSupport::RowName{});

INSTANTIATE_TEST_SUITE_P(Iso8859_2, SampleTest,
                         samplesOf(CpIso2, Sample{"r_caron", 0xF8, 0xF8},
                                   Sample{"U_ring", 0xD9, 0xD9}, Sample{"L_caron", 0xA5, 0xBC},
                                   Sample{"o_double_acute", 0xF5, 0xF5},
                                   Sample{"sharp_s", 0xDF, 0xDF}, Sample{"S_caron", 0xA9, 0x8A},
                                   Sample{"s_caron", 0xB9, 0x9A}, Sample{"c_caron", 0xE8, 0xE8},
                                   Sample{"A_ogonek", 0xA1, 0xA5}, Sample{"z_acute", 0xBC, 0x9F},
                                   Sample{"caron", 0xB7, 0xA1}, Sample{"A_breve_blank", 0xC3, 0x20},
                                   Sample{"breve_blank", 0xA2, 0x20},
                                   Sample{"nbsp_blank", 0xA0, 0x20},
                                   Sample{"c1_control_blank", 0x85, 0x20}),
                         TestSupport::RowName{});

INSTANTIATE_TEST_SUITE_P(Koi8cs, SampleTest,
                         samplesOf(CpKoi8cs, Sample{"c_caron", 0xC3, 0xE8},
                                   Sample{"C_caron", 0xE3, 0xC8}, Sample{"R_caron", 0xF2, 0xD8},
                                   Sample{"U_ring", 0xEA, 0xD9}, Sample{"e_acute", 0xD7, 0xE9},
                                   Sample{"E_acute", 0xF7, 0xC9}, Sample{"z_caron", 0xDA, 0x9E},
                                   Sample{"sharp_s", 0xDF, 0xDF}, Sample{"caron", 0xAF, 0xA1},
                                   Sample{"section", 0xB9, 0xA7}, Sample{"copyright", 0xB0, 0xA9},
                                   Sample{"a_grave_blank", 0xC0, 0x20},
                                   Sample{"box_drawing_blank", 0xB2, 0x20},
                                   Sample{"ch_digraph_blank", 0xC7, 0x20},
                                   Sample{"control_blank", 0x85, 0x20}),
                         TestSupport::RowName{});

INSTANTIATE_TEST_SUITE_P(
    Kamenicky, SampleTest,
    samplesOf(CpKamenicky, Sample{"C_caron", 0x80, 0xC8}, Sample{"c_caron", 0x87, 0xE8},
              Sample{"r_caron", 0xA9, 0xF8}, Sample{"S_caron", 0x9B, 0x8A},
              Sample{"U_ring", 0xA6, 0xD9}, Sample{"section", 0xAD, 0xA7},
              Sample{"left_guillemet", 0xAE, 0xAB}, Sample{"sharp_s", 0xE1, 0xDF},
              Sample{"division", 0xF6, 0xF7}, Sample{"degree", 0xF8, 0xB0},
              Sample{"middle_dot", 0xFA, 0xB7}, Sample{"bullet_operator_blank", 0xF9, 0x20},
              Sample{"box_drawing_blank", 0xB3, 0x20}, Sample{"one_quarter_blank", 0xAC, 0x20},
              Sample{"nbsp_blank", 0xFF, 0x20}),
    TestSupport::RowName{});

INSTANTIATE_TEST_SUITE_P(
    Cp852, SampleTest,
    samplesOf(CpPcLatin2, Sample{"r_caron", 0xFD, 0xF8}, Sample{"U_ring", 0xDE, 0xD9},
              Sample{"L_caron", 0x95, 0xBC}, Sample{"o_double_acute", 0x8B, 0xF5},
              Sample{"sharp_s", 0xE1, 0xDF}, Sample{"c_caron", 0x9F, 0xE8},
              Sample{"C_caron", 0xAC, 0xC8}, Sample{"section", 0xF5, 0xA7},
              Sample{"division", 0xF6, 0xF7}, Sample{"degree", 0xF8, 0xB0},
              Sample{"caron", 0xF3, 0xA1}, Sample{"A_breve_blank", 0xC6, 0x20},
              Sample{"breve_blank", 0xF4, 0x20}, Sample{"box_drawing_blank", 0xB9, 0x20},
              Sample{"C_cedilla_blank", 0x80, 0x20}, Sample{"acute_accent_blank", 0xEF, 0x20}),
    TestSupport::RowName{});

class EveryCodePageTest : public testing::TestWithParam<int> {};

TEST_P(EveryCodePageTest, SevenBitLineUnchanged)
{
    const QByteArray line = bytesFrom(0x00, 0x7F);
    EXPECT_EQ(ConvertCodePage(line, GetParam()), line);
}

TEST_P(EveryCodePageTest, YieldsOnlySevenBitOrRepertoireBytes)
{
    const QByteArray out = ConvertCodePage(bytesFrom(0x00, 0xFF), GetParam());
    ASSERT_EQ(out.size(), 256);
    for (int byte = 0; byte < 256; ++byte) {
        const int to = static_cast<unsigned char>(out[byte]);
        EXPECT_TRUE(to < 0x80 || inRepertoire(to)) << "byte " << byte << " became " << to;
    }
}

std::string codePageName(const testing::TestParamInfo<int>& info)
{
    static const char* const names[CodePageCount] = {
        "Windows1250", "Iso1", "Iso8859_2", "Koi8cs", "Kamenicky", "PcLatin2", "Ascii"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(All, EveryCodePageTest, testing::Range(0, CodePageCount), codePageName);

TEST(Windows1250TableTest, KeepsExactlyTheRepertoire)
{
    int kept = 0;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const int expected = inRepertoire(byte) ? byte : 0x20;
        EXPECT_EQ(converted(CpWindows1250, byte), expected) << "byte " << byte;
        kept += inRepertoire(byte);
    }
    EXPECT_EQ(kept, 87);
}

TEST(AsciiTableTest, BlanksEverythingAbove7F)
{
    EXPECT_EQ(ConvertCodePage(bytesFrom(0x80, 0xFF), CpAscii), QByteArray(128, ' '));
}

TEST(Iso1TableTest, Maps88Bytes)
{
    const CodePageTable& table = codePageTable(CpIso1);
    int mapped = 0;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        mapped += table[byte] != 0x20;
    EXPECT_EQ(mapped, 88);
}

struct IndexCase : TestSupport::NamedRow {
    int index;
};

class OutOfRangeIndexTest : public testing::TestWithParam<IndexCase> {};

TEST_P(OutOfRangeIndexTest, ActsAsWindows1250)
{
    const int index = GetParam().index;
    EXPECT_EQ(&codePageTable(index), &codePageTable(CpWindows1250));
    const QByteArray all = bytesFrom(0x00, 0xFF);
    EXPECT_EQ(ConvertCodePage(all, index), ConvertCodePage(all, CpWindows1250));
}

INSTANTIATE_TEST_SUITE_P(Indexes, OutOfRangeIndexTest,
                         testing::Values(IndexCase{"minus_one", -1}, IndexCase{"seven", 7},
                                         IndexCase{"byte_max", 255}, IndexCase{"int_min", INT_MIN},
                                         IndexCase{"int_max", INT_MAX}),
                         TestSupport::RowName{});

TEST(ConvertCodePageTest, AnyDestinationMeansWindows1250)
{
    const QByteArray all = bytesFrom(0x00, 0xFF);
    const QByteArray expected = ConvertCodePage(all, CpKamenicky, CpWindows1250);
    EXPECT_EQ(ConvertCodePage(all, CpKamenicky, CpIso2), expected);
    EXPECT_EQ(ConvertCodePage(all, CpKamenicky, -3), expected);
}

TEST(ConvertCodePageTest, EmptyTextStaysEmpty)
{
    EXPECT_TRUE(ConvertCodePage(QByteArrayView(), CpKamenicky).isEmpty());
}

} // namespace
} // namespace Viewer
