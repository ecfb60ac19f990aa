/*
 * Checks the about window's system texts: the OS line with its build and a service pack only when
 * there is one, the memory line in whole kilobytes, the build number taken from a kernel version
 * string, and the fallback texts when a query yields nothing. On Linux it also checks that the
 * live queries return a memory size, a product name and a build.
 */
#include "aboutui/systeminfo.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

namespace {

using namespace About;

TEST(OsLine, ShowsTheServicePackOnlyWhenThereIsOne)
{
    struct Case {
        const char* product;
        quint32 build;
        quint32 servicePack;
        const char* line;
    };
    // The last row's product keeps % and %1 %2 as they are, and the largest 32-bit build prints in
    // full.
    const Case cases[] = {
        {"Windows 7", 7601, 1, "Windows 7 (Build 7601: SP1)"},
        {"Windows XP", 2600, 3, "Windows XP (Build 2600: SP3)"},
        {"Windows 7", 7600, 0, "Windows 7 (Build 7600)"},
        {"Debian GNU/Linux 12 (bookworm)", 1, 0, "Debian GNU/Linux 12 (bookworm) (Build 1)"},
        {"100% %1 %2", 4294967295u, 0, "100% %1 %2 (Build 4294967295)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(osLine(QString::fromUtf8(c.product), c.build, c.servicePack),
                  QString::fromUtf8(c.line));
}

TEST(MemoryLine, IsTheTotalInWholeKilobytes)
{
    struct Case {
        quint64 bytes;
        const char* line;
    };
    // Bytes are divided by 1024 and truncated: 1023 gives 0 and 2047 gives 1; 64 << 40 bytes give
    // 68719476736 KB, past 32 bits.
    const Case cases[] = {
        {quint64(8) << 30, "8388608 KB"},      {0, "0 KB"}, {1023, "0 KB"}, {2047, "1 KB"},
        {quint64(64) << 40, "68719476736 KB"}, // beyond 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(memoryLine(c.bytes), QString::fromUtf8(c.line));
}

TEST(KernelBuildNumber, IsTheNumberAfterTheHash)
{
    // Only digits right after a leading '#' count: no '#', no digit after it, an empty string or a
    // number past 32 bits all give nullopt.
    EXPECT_EQ(kernelBuildNumber("#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"), 1u);
    EXPECT_EQ(kernelBuildNumber("#35~22.04.1-Ubuntu SMP PREEMPT_DYNAMIC"), 35u);
    EXPECT_EQ(kernelBuildNumber("Darwin Kernel Version 23.1.0"), std::nullopt);
    EXPECT_EQ(kernelBuildNumber("# SMP"), std::nullopt);
    EXPECT_EQ(kernelBuildNumber(""), std::nullopt);
    EXPECT_EQ(kernelBuildNumber("#99999999999 SMP"), std::nullopt);
}

TEST(SystemTexts, FallBackWhenTheSystemCannotTell)
{
    EXPECT_EQ(osText({QStringLiteral("Windows 7"), 7601, 1}),
              QStringLiteral("Windows 7 (Build 7601: SP1)"));
    // Without a build the product name stands alone; an empty OsVersion gives the "unknown system"
    // text, and unknown memory gives "nezjištěno".
    EXPECT_EQ(osText({QStringLiteral("Some Unix"), std::nullopt, 0}), QStringLiteral("Some Unix"));
    EXPECT_EQ(osText({}), QString::fromUtf8("neznámý systém"));
    EXPECT_EQ(memoryText(quint64(8) << 30), QStringLiteral("8388608 KB"));
    EXPECT_EQ(memoryText(std::nullopt), QString::fromUtf8("nezjištěno"));
}

TEST(SystemTexts, ThisLinuxReportsItsMemoryAndBuild)
{
#if defined(Q_OS_LINUX)
    const std::optional<quint64> memory = queryTotalPhysicalMemory();
    ASSERT_TRUE(memory.has_value());
    EXPECT_GT(*memory, 0u);
    const OsVersion os = queryOsVersion();
    EXPECT_FALSE(os.productName.isEmpty());
    EXPECT_TRUE(os.build.has_value());
    EXPECT_EQ(os.servicePackMajor, 0u);
#else
    GTEST_SKIP() << "the queries of this test are Linux's";
#endif
}

} // namespace
