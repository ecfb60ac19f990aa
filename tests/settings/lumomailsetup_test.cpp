/*
 * Tests that TLumoMailSetup loads from and saves to a RegistryStore backed by a .reg file in a
 * temporary directory. Each fixture test either starts with no store file or writes one with
 * writeStore, then runs Load, Save or SaveChanged through the setup built over `registry`. Results
 * are compared through savedValues, which turns registryValues into "Name=text" strings in their
 * listed order. A few checks also read raw values back with ReadSetting or inspect the file's
 * bytes.
 */
#include "buildconfig.h"
#include "platform/registryerror.h"
#include "platform/registrystore.h"
#include "platform/windows1250.h"
#include "settings/lumomailsetup.h"
#include "tests/support/rownames.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Settings::RegistryKey;
using Settings::TLumoMailSetup;

namespace {

// writeStore puts this CRLF .reg preamble and key line before every test's value lines, so those
// lines sit under that key in the file.
const char header[] = "Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n";

// The sixteen values as Save would write them, as "Name=text" lines.
QStringList savedValues(const TLumoMailSetup& setup)
{
    // Each text is converted from Windows-1250 before comparison, so QString literals with Czech
    // letters compare equal. Because the list keeps registryValues' order, the expected lists
    // check the order as well.
    QStringList lines;
    for (const auto& value : setup.registryValues())
        lines << QLatin1String(value.name) + QLatin1Char('=') +
                     Platform::fromWindows1250(value.text);
    return lines;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // Members initialize in declaration order: dir must exist before storeFile takes its path, and
    // storeFile before registry is built over it.
    QTemporaryDir dir;
    QString storeFile = dir.filePath(QStringLiteral("registry.reg"));
    Platform::RegistryStore registry{storeFile};

    void writeStore(const QByteArray& valueLines)
    {
        QFile file(storeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // const char[] plus QByteArray yields one QByteArray. WriteOnly truncates, and the file
        // closes when `file` leaves scope, before the test's Load reads it.
        file.write(header + valueLines);
    }
};

} // namespace

TEST_F(SettingsStoreTest, EmptyStoreLoadsTheDefaultsAndSavesThemAsSixteenStrings)
{
    TLumoMailSetup setup(registry);
    setup.Load(RegistryKey);
    EXPECT_EQ(setup.LogFileName, QByteArray("Lumomail.log"));
    // An empty store here means no file at all, so Load has to cope with a missing file without
    // writing.
    EXPECT_FALSE(QFile::exists(storeFile)) << "reading must never create the store";

    setup.Save(RegistryKey);
    TLumoMailSetup reread(registry);
    reread.Load(RegistryKey);
    const QStringList expected = {
        QStringLiteral("Adr="),           QStringLiteral("AdrImp="),
        QStringLiteral("Jmeno="),         QStringLiteral("Username="),
        QStringLiteral("Host="),          QStringLiteral("POP3=0"),
        QStringLiteral("SMTP=0"),         QStringLiteral("CodePage=0"),
        QStringLiteral("Version=01.009"), QStringLiteral("LastUpdate=0"),
        QStringLiteral("LogFile="),       QStringLiteral("LogView="),
        QStringLiteral("Opakovat="),      QStringLiteral("Interval=60"),
        QStringLiteral("SMTPpovolit="),   QStringLiteral("POPpovolit="),
    };
    EXPECT_EQ(savedValues(setup), expected);
    EXPECT_EQ(savedValues(reread), expected);
    // Each of them is a string value in the file; the password is not among them.
    QFile file(storeFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // A value saved as "Name"="text" is counted by its =" pair, so a value written as dword or hex
    // would lower the count below 16.
    EXPECT_EQ(text.count("=\""), 16);
    EXPECT_TRUE(text.contains("\"POPpovolit\"=\"\""));
    EXPECT_FALSE(text.contains("\"ID\""));
    EXPECT_FALSE(text.contains("LogFileName"));
}

struct LoadCase : TestSupport::NamedRow {
    QByteArray valueLines; // lines of the key in the store file
    const char* field;     // as named in the registry
    QByteArray expected;   // the field's value, as Save would write it
};

// Names the case in test listings instead of dumping its bytes.
class LoadTest : public SettingsStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, ValueLoadsAsExpected)
{
    writeStore(GetParam().valueLines);
    TLumoMailSetup setup(registry);
    setup.Load(RegistryKey);
    // The sentinel lets a field missing from registryValues fail visibly instead of matching an
    // expected empty text.
    QByteArray actual = "(missing)";
    for (const auto& value : setup.registryValues()) {
        // value.name is a C string, so names are compared by content with qstrcmp, not by pointer.
        if (qstrcmp(value.name, GetParam().field) == 0)
            actual = value.text;
    }
    EXPECT_EQ(actual, GetParam().expected);
}

// Worked cases: CodePage 260 is 256 + 4, and only the low 8 bits are kept, so 4 remains. Interval
// 2147483648 is INT32_MAX + 1, so parsing fails and the default 60 is used. For flags, any
// non-empty text, even "0", reads as on ("1").
INSTANTIATE_TEST_SUITE_P(
    Settings, LoadTest,
    ::testing::Values(
        LoadCase{"DirectoryGainsSeparator", "\"Adr\"=\"/data/export\"\r\n", "Adr", "/data/export/"},
        LoadCase{"DirectoryKeepsSeparator", "\"Adr\"=\"/data/export/\"\r\n", "Adr",
                 "/data/export/"},
        LoadCase{"EmptyDirectoryStaysEmpty", "\"AdrImp\"=\"\"\r\n", "AdrImp", ""},
        LoadCase{"ImportDirectoryGainsSeparator", "\"AdrImp\"=\"c:\\\\import\"\r\n", "AdrImp",
                 "c:\\import/"},
        LoadCase{"FlagZeroIsOn", "\"Opakovat\"=\"0\"\r\n", "Opakovat", "1"},
        LoadCase{"FlagAnyTextIsOn", "\"LogFile\"=\"ne\"\r\n", "LogFile", "1"},
        LoadCase{"FlagEmptyIsOff", "\"SMTPpovolit\"=\"\"\r\n", "SMTPpovolit", ""},
        LoadCase{"IntervalEmptyIs60", "\"Interval\"=\"\"\r\n", "Interval", "60"},
        LoadCase{"IntervalNotANumberIs60", "\"Interval\"=\"12a\"\r\n", "Interval", "60"},
        LoadCase{"IntervalNegativeIsKept", "\"Interval\"=\"-5\"\r\n", "Interval", "-5"},
        LoadCase{"IntervalBeyond32BitsIs60", "\"Interval\"=\"2147483648\"\r\n", "Interval", "60"},
        LoadCase{"PortWithBlankIs0", "\"POP3\"=\" 995\"\r\n", "POP3", "0"},
        LoadCase{"PortAsDwordIs0", "\"POP3\"=dword:000003e3\r\n", "POP3", "0"},
        LoadCase{"SmtpNotANumberIs0", "\"SMTP\"=\"smtp\"\r\n", "SMTP", "0"},
        LoadCase{"CodePageKeepsLow8Bits", "\"CodePage\"=\"260\"\r\n", "CodePage", "4"},
        LoadCase{"CodePageOutsideListIsKept", "\"CodePage\"=\"9\"\r\n", "CodePage", "9"},
        LoadCase{"EmptyVersionIsThisRelease", "\"Version\"=\"\"\r\n", "Version", "01.009"},
        LoadCase{"LastUpdateDayNumber", "\"LastUpdate\"=\"44927\"\r\n", "LastUpdate", "44927"},
        LoadCase{"OldWebHostBecomesMailHost",
                 "\"Host\"=\"" + QByteArray(BuildConfig::OldWebHost) + "\"\r\n", "Host",
                 BuildConfig::MailHost},
        LoadCase{"OldWebHostInOtherCaseStays",
                 "\"Host\"=\"" + QByteArray(BuildConfig::OldWebHost).toUpper() + "\"\r\n", "Host",
                 QByteArray(BuildConfig::OldWebHost).toUpper()},
        LoadCase{"ExpandableTextReadsUnexpanded", "\"Jmeno\"=hex(2):25,00,55,00,25,00,00,00\r\n",
                 "Jmeno", "%U%"}),
    TestSupport::RowName{});

TEST_F(SettingsStoreTest, TextValueOfAnotherTypeStopsTheLoadNamingIt)
{
    // The wrong-typed Jmeno sits between Adr and Username, showing where Load stops.
    writeStore("\"Adr\"=\"/e\"\r\n\"Jmeno\"=dword:00000001\r\n\"Username\"=\"u\"\r\n");
    TLumoMailSetup setup(registry);
    setup.Username = "kept";
    try {
        setup.Load(RegistryKey);
        FAIL() << "Load must fail";
    } catch (const Platform::RegistryError& error) {
        EXPECT_STREQ(error.what(), "Invalid data type for 'Jmeno'");
    }
    EXPECT_EQ(setup.Adr, QByteArray("/e/")) << "values before it are loaded";
    EXPECT_EQ(setup.Username, QByteArray("kept")) << "fields after it keep what they held";
}

TEST_F(SettingsStoreTest, StoreWrittenByRegeditOnWindowsLoads)
{
    // QFile::copy carries over the source's permissions. Setting the owner write bit lets the
    // later Save rewrite the copy.
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMO_TEST_DATA "/regedit-windows.reg"), storeFile));
    QFile::setPermissions(storeFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TLumoMailSetup setup(registry);
    setup.Load(RegistryKey);
    const QStringList expected = {
        QStringLiteral("Adr=/srv/lumo/export/"),
        QStringLiteral("AdrImp=/srv/lumo/import/"),
        QStringLiteral("Jmeno=MUDr. Jiří Řezníček"),
        QStringLiteral("Username=reznicek@lumo.example"),
        QStringLiteral("Host=") + QLatin1String(BuildConfig::MailHost),
        QStringLiteral("POP3=995"),
        QStringLiteral("SMTP=465"),
        QStringLiteral("CodePage=4"),
        QStringLiteral("Version=01.008"),
        QStringLiteral("LastUpdate=44927"),
        QStringLiteral("LogFile=1"),
        QStringLiteral("LogView=1"),
        QStringLiteral("Opakovat=1"),
        QStringLiteral("Interval=300"),
        QStringLiteral("SMTPpovolit=1"),
        QStringLiteral("POPpovolit="),
    };
    EXPECT_EQ(savedValues(setup), expected);
    // The field itself holds Windows-1250 bytes rather than UTF-8. savedValues is what converts
    // them for display.
    EXPECT_EQ(setup.Jmeno, QByteArray("MUDr. Ji\xF8\xED \xD8\x65zn\xED\xE8\x65k"));

    // Saving keeps what the program does not own: the password and the other value.
    setup.Save(RegistryKey);
    // ID and InstallDir are not among the sixteen values the setup owns, so Save must leave them
    // as regedit wrote them.
    EXPECT_EQ(registry.ReadSetting(RegistryKey, "ID"), QByteArray("plain-legacy-secret"));
    EXPECT_EQ(registry.ReadSetting(RegistryKey, "InstallDir"), QByteArray("C:\\"));
    TLumoMailSetup reread(registry);
    reread.Load(RegistryKey);
    EXPECT_EQ(savedValues(reread), expected);
}

// After a Load that stopped at a value of the wrong type, the fields it did not reach hold
// defaults: a change saves only what was changed, until a whole Save (the user confirmed
// every field) makes the record the store's again.
TEST_F(SettingsStoreTest, AfterAFailedLoadOnlyTheChangedValuesAreSaved)
{
    writeStore("\"Adr\"=\"/data/export/\"\r\n\"Jmeno\"=dword:00000001\r\n"
               "\"Username\"=\"lekar\"\r\n\"Interval\"=\"300\"\r\n\"Version\"=\"01.010\"\r\n");
    TLumoMailSetup setup(registry);
    // The throw leaves Adr loaded and every later field at its default. holdsWholeStore then
    // reports that the record no longer mirrors the store.
    EXPECT_THROW(setup.Load(RegistryKey), Platform::RegistryError);
    EXPECT_FALSE(setup.holdsWholeStore());
    setup.LastUpdate = 45000;
    setup.SaveChanged(RegistryKey, {"LastUpdate"});
    // Jmeno is still a dword in the store, so reading it as text throws. This proves SaveChanged
    // did not overwrite it with the default.
    EXPECT_THROW(registry.ReadSetting(RegistryKey, "Jmeno"), Platform::RegistryError);
    EXPECT_EQ(registry.ReadSetting(RegistryKey, "Username"), "lekar");
    EXPECT_EQ(registry.ReadSetting(RegistryKey, "Interval"), "300");
    EXPECT_EQ(registry.ReadSetting(RegistryKey, "Version"), "01.010");
    EXPECT_EQ(registry.ReadSetting(RegistryKey, "LastUpdate"), "45000");
    // ReadSetting returns empty text for a value that is absent, so this shows SaveChanged added
    // no Host.
    EXPECT_EQ(registry.ReadSetting(RegistryKey, "Host"), "") << "nothing else is added";

    setup.Jmeno = "MUDr. Test";
    // A full Save writes all sixteen values, including every default, and so restores
    // holdsWholeStore. A later SaveChanged then round-trips like any other save.
    setup.Save(RegistryKey);
    EXPECT_TRUE(setup.holdsWholeStore());
    setup.Version = "01.011";
    setup.SaveChanged(RegistryKey, {"Version"});
    TLumoMailSetup reread(registry);
    reread.Load(RegistryKey);
    EXPECT_EQ(savedValues(reread), savedValues(setup));
}

TEST_F(SettingsStoreTest, SaveThatCannotWriteFailsNamingTheFirstValue)
{
    // A plain file used as the parent "directory" makes every write under it fail, whatever the
    // permissions.
    QFile blocker(dir.filePath(QStringLiteral("not-a-directory")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Platform::RegistryStore unwritable(blocker.fileName() + QStringLiteral("/registry.reg"));
    TLumoMailSetup setup(unwritable);
    // Load succeeds because the store file cannot exist there. Only the write fails.
    setup.Load(RegistryKey);
    try {
        setup.Save(RegistryKey);
        FAIL() << "Save must fail";
    } catch (const Platform::RegistryError& error) {
        // Adr is the first value Save writes, so the error names it.
        EXPECT_TRUE(QByteArray(error.what()).startsWith("Failed to set data for 'Adr'"))
            << error.what();
    }
}

// Only an optional sign followed by decimal digits, within int32 range, is accepted. A bare sign,
// blanks, a fraction, hex, or anything one past either limit yields nullopt.
TEST(WholeNumber, ParsesOnlyDecimalTextWithin32Bits)
{
    EXPECT_EQ(Settings::parseWholeNumber("465"), 465);
    EXPECT_EQ(Settings::parseWholeNumber("+7"), 7);
    EXPECT_EQ(Settings::parseWholeNumber("-2147483648"), INT32_MIN);
    EXPECT_EQ(Settings::parseWholeNumber("2147483647"), INT32_MAX);
    for (const char* bad : {"", "-", "2147483648", "-2147483649", "1.5", "0x10", " 1", "1 "})
        EXPECT_EQ(Settings::parseWholeNumber(bad), std::nullopt) << bad;
}
