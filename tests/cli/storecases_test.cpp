// lumomail-cli over stores as practices have them: carried over from 64-bit Windows, with a
// whole exported branch in them, with directory settings that name no directory.

#include "cli/cli.h"
#include "platform/regfile.h"
#include "settings/lumomailsetup.h"
#include "tests/cli/clirun.h"
#include "tests/support/rownames.h"
#include "tests/support/utf16.h"

#include <QDir>

using namespace CliSupport;

namespace {

// The store's own key, and the redirected key that 64-bit Windows uses for 32-bit programs.
const QString lumoSection = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo");
const QString wowSection =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendamo\\Lumo");

class StoreCasesTest : public CliFixture {
protected:
    // Splits on single spaces only, so no argument given this way may contain a space.
    CliRun runWords(const char* line)
    {
        return run(QString::fromUtf8(line).split(QLatin1Char(' ')));
    }
    Platform::RegFile storeFile() const
    {
        // Throwing turns an unparsable store into a test failure rather than a null dereference.
        const auto parsed = Platform::parseRegFile(readFile(registryFile()));
        if (!parsed.file)
            throw std::runtime_error("the store cannot be parsed");
        return *parsed.file;
    }
};

TEST_F(StoreCasesTest, StoreExportedFrom64BitWindowsIsReadAndWrittenWhereItIs)
{
    // Written as regedit exports it: UTF-16LE with a byte order mark, and the settings only under
    // the redirected key.
    writeFile(registryFile(),
              TestSupport::utf16leWithBom(
                  QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[") + wowSection +
                  QStringLiteral("]\r\n\"Jmeno\"=\"MUDr. Jiří Čermák\"\r\n"
                                 "\"Interval\"=\"300\"\r\n\r\n")));
    const CliRun shown = runWords("settings");
    EXPECT_EQ(shown.status, 0) << shown.err.constData();
    EXPECT_TRUE(shown.out.contains("\nJmeno=MUDr. Jiří Čermák\n")) << shown.out.constData();
    EXPECT_TRUE(shown.out.contains("\nInterval=300\n"));

    set("Username", QStringLiteral("cermak"));
    const Platform::RegFile file = storeFile();
    // `set` wrote into the key the values were read from, without creating the usual key.
    EXPECT_EQ(file.findKey(lumoSection), nullptr) << "no second copy of the settings";
    ASSERT_NE(file.findKey(wowSection), nullptr);
    EXPECT_NE(file.findKey(wowSection)->findValue(u"Username"), nullptr);
    // The new value is listed right after the existing `Jmeno`.
    EXPECT_TRUE(runWords("settings").out.contains("\nJmeno=MUDr. Jiří Čermák\nUsername=cermak\n"));
}

// A whole exported branch: the store is read once per command, however many values it has.
TEST_F(StoreCasesTest, StoreWithTenThousandValuesIsReadAndKeptWhole)
{
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
    // 100 foreign keys of 50 values each, then the store's key with `Jmeno` and 5000 extra dword
    // values whose hex is zero-padded to 8 digits.
    for (int key = 0; key < 100; ++key) {
        text += QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Jine\\%1]\r\n").arg(key);
        for (int value = 0; value < 50; ++value)
            text += QStringLiteral("\"V%1\"=\"%2\"\r\n").arg(value).arg(key * value);
        text += QStringLiteral("\r\n");
    }
    text += QLatin1Char('[') + lumoSection + QStringLiteral("]\r\n\"Jmeno\"=\"MUDr. Test\"\r\n");
    for (int value = 0; value < 5000; ++value)
        text += QStringLiteral("\"Navic%1\"=dword:%2\r\n")
                    .arg(value)
                    .arg(value, 8, 16, QLatin1Char('0'));
    // Written as UTF-8, unlike the UTF-16 store of the test above.
    writeFile(registryFile(), text.toUtf8());

    EXPECT_TRUE(runWords("settings").out.contains("\nJmeno=MUDr. Test\n"));
    set("Host", QStringLiteral("posta.example"));
    const Platform::RegFile file = storeFile();
    // 100 foreign keys plus the store's key; setting `Host` added no key.
    ASSERT_EQ(file.keys.size(), 101);
    const Platform::RegKey* lumo = file.findKey(lumoSection);
    ASSERT_NE(lumo, nullptr);
    EXPECT_EQ(lumo->values.size(), 1 + 5000 + 15); // Jmeno, the others, the rest of the sixteen
    // Index 5000 is the last extra value, so `Jmeno` stays first and the extra values keep their
    // order.
    EXPECT_EQ(lumo->values[4999 + 1].name, QStringLiteral("Navic4999"));
    // The last foreign key is still written back whole.
    EXPECT_EQ(file.keys[99].values.size(), 50);
    EXPECT_TRUE(runWords("settings").out.contains("\nHost=posta.example\n"));
}

// A store with one direction switched on while its directory setting is not an absolute path.
struct DirectoryCase : TestSupport::NamedRow {
    const char* direction; // the switch that is on
    const char* setting;   // its directory setting
    const char* value;     // what the store holds in it
};

// Empty, a Windows drive path, and a relative path: none names an absolute directory here.
const DirectoryCase directoryCases[] = {
    {"EmptyExport", "SMTPpovolit", "Adr", ""},
    {"DriveLetterExport", "SMTPpovolit", "Adr", "c:\\export\\"},
    {"EmptyImport", "POPpovolit", "AdrImp", ""},
    {"DriveLetterImport", "POPpovolit", "AdrImp", "c:\\import\\"},
    {"RelativeImport", "POPpovolit", "AdrImp", "import/"},
};

class DirectoryCasesTest : public StoreCasesTest,
                           public ::testing::WithParamInterface<DirectoryCase> {
protected:
    // The store as a copied or hand-edited one leaves it: the direction on, its directory
    // not an absolute path. The working directory holds files that must stay untouched.
    void SetUp() override
    {
        const DirectoryCase& c = GetParam();
        // The direction switch is stored as "1". Backslashes in the value are doubled, as `.reg`
        // string escaping needs.
        writeFile(registryFile(),
                  (QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[") + lumoSection +
                   QStringLiteral("]\r\n\"%1\"=\"1\"\r\n\"%2\"=\"%3\"\r\n")
                       .arg(QLatin1String(c.direction), QLatin1String(c.setting),
                            QString::fromUtf8(c.value).replace(QLatin1String("\\"),
                                                               QLatin1String("\\\\"))))
                      .toUtf8());
        // The working directory is saved here and restored in `TearDown`, so later tests do not
        // run inside `work`.
        m_previous = QDir::currentPath();
        work = dir.filePath(QStringLiteral("work"));
        // Files at the places an empty, relative or drive-letter setting could resolve to: `work`
        // itself, `import/` and `vysledky/`.
        writeFile(work + QStringLiteral("/prijato.xml"), "x");
        writeFile(work + QStringLiteral("/import/prijato.xml"), "x");
        writeFile(work + QStringLiteral("/vysledky/soubor.xml"), "x");
        // Relative paths in the command now resolve inside `work`, where any change would show.
        QDir::setCurrent(work);
    }
    void TearDown() override { QDir::setCurrent(m_previous); }

    QString work;

private:
    QString m_previous;
};

TEST_P(DirectoryCasesTest, RunAndRemovalRefuseNamingTheSetting)
{
    const DirectoryCase& c = GetParam();
    const QStringList before = entriesUnder(work);
    // `run` must refuse before touching any directory, reporting the setting by name.
    const CliRun result = runWords("run");
    EXPECT_EQ(result.status, Cli::Configuration);
    EXPECT_TRUE(isOneErrorLine(result));
    // As loaded: a directory setting ends with the separator.
    const QByteArray loaded = Settings::withTrailingSeparator(c.value);
    EXPECT_TRUE(result.err.contains(QByteArray("the setting ") + c.setting + " ('" + loaded + "')"))
        << result.err.constData();

    // Only an import setting also governs `delete-received`, which must refuse the same way even
    // with `--yes`.
    if (QByteArrayView(c.setting) == "AdrImp") {
        const CliRun removal = runWords("delete-received --yes");
        EXPECT_EQ(removal.status, Cli::Configuration);
        EXPECT_TRUE(removal.err.contains("the setting AdrImp")) << removal.err.constData();
    }
    // No file under `work` was created, moved or removed.
    EXPECT_EQ(entriesUnder(work), before);
}

TEST_P(DirectoryCasesTest, SettingsSetRefusesToKeepTheDirectionWithoutADirectory)
{
    const DirectoryCase& c = GetParam();
    // The store's bytes before the refused changes, compared after them.
    const QByteArray stored = readFile(registryFile());
    // Switching the direction on again, or storing the same non-directory.
    for (const QStringList& change :
         {QStringList{QLatin1String(c.direction), QStringLiteral("on")},
          QStringList{QLatin1String(c.setting), QString::fromUtf8(c.value)}}) {
        const CliRun result =
            run(QStringList{QStringLiteral("settings"), QStringLiteral("set")} + change);
        // Both changes are refused as a usage error naming the setting.
        EXPECT_EQ(result.status, Cli::Usage) << change.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(isOneErrorLine(result));
        EXPECT_TRUE(result.err.contains(QByteArray(c.setting) + " must name an absolute directory"))
            << result.err.constData();
    }
    // A refused change leaves the store byte for byte as it was.
    EXPECT_EQ(readFile(registryFile()), stored);

    // An absolute directory, or the direction switched off, is what the user can store.
    set(c.setting, dir.filePath(QStringLiteral("adresar")));
    set(c.direction, QStringLiteral("off"));
    set(c.setting, QString());
}

// `RowName` names each instance after its row's name.
INSTANTIATE_TEST_SUITE_P(Cli, DirectoryCasesTest, ::testing::ValuesIn(directoryCases),
                         TestSupport::RowName{});

} // namespace
