/*
 * Tests RegistryStore against a regedit-format file in a temporary directory. It covers reading
 * values as text, refusing other data types, saving with private permissions while keeping the
 * rest of the file, refusing damaged or unreachable files, breaking a dead process's lock,
 * concurrent writers, and how the default path follows the environment. Every file-based fixture
 * mixes RegistryStoreTest, which owns the directory, the store path and a store bound to it, with
 * a gtest base. Results are checked either as raw bytes through fileBytes or as structure by
 * reparsing with parseRegFile. The process tests run the registry_writer helper found at
 * REGISTRY_WRITER_PATH.
 */
#include "platform/regfile.h"
#include "platform/registryerror.h"
#include "platform/registrystore.h"
#include "tests/support/rownames.h"
#include "tests/support/utf16.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace Platform;

// lumoKey is the key as the store's callers pass it, with no hive. lumoSection is the section
// header text the file holds for that key, which parsed key paths are compared against.
const QByteArray lumoKey = "\\Software\\Vendamo\\Lumo";
const QString lumoSection = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo");

// Decodes a UTF-8 literal, so accented source text becomes the same QString the parser yields for
// it.
QString str(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray regedit(const char* values)
{
    return QByteArray("Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n") +
           values;
}

// Returns the permission bits of `path`, including the special bits, or 0 when stat fails, so a
// missing file fails a mode comparison instead of passing it.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Not itself a gtest class, so it can be combined with either testing::Test or TestWithParam. The
// declaration order m_dir, m_path, m_store must stay as it is: each member is built from the one
// before it.
class RegistryStoreTest {
protected:
    // The store file lies two directory levels below the temporary directory. Neither level exists
    // until something creates it, which lets the read cases check that reading creates no
    // directory.
    RegistryStoreTest() : m_path(m_dir.filePath(QStringLiteral("config/lumomail/registry.reg")))
    {
        // A umask that lets files be world-readable, so that 0600 has to be asked for.
        m_umask = ::umask(022);
    }
    // Puts back the umask saved in the constructor, so later tests run under the process's own
    // umask.
    ~RegistryStoreTest() { ::umask(m_umask); }

    // Creates the parent directories, writes the bytes and applies the permissions after closing;
    // the default is owner read/write. A failed ASSERT here returns only from this helper, so the
    // calling test carries on after it.
    void writeFile(const QByteArray& bytes,
                   QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_path).absolutePath()));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    }

    // Returns nullopt when the file cannot be opened, which lets tests tell "no file" apart from
    // an empty file.
    std::optional<QByteArray> fileBytes() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // The file as parsed back, or an empty RegFile (failing the test) when it cannot be.
    RegFile parsedFile() const
    {
        // A missing file is parsed as empty bytes; any parse failure is reported through the
        // EXPECT together with the parser's reason.
        const RegParseResult result = parseRegFile(fileBytes().value_or(QByteArray()));
        EXPECT_TRUE(result.file) << result.error.reason.toStdString();
        return result.file.value_or(RegFile());
    }

    // Lists hidden entries too, so a temporary or lock file left beside registry.reg would show up
    // in the listing.
    QStringList directoryEntries() const
    {
        return QDir(QFileInfo(m_path).absolutePath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    QString m_path;
    // Bound to m_path before any file exists. Constructing it must create nothing, as the
    // MissingFile read case checks through the config directory.
    RegistryStore m_store{m_path};

private:
    // The umask that was in force before this fixture changed it to 022.
    mode_t m_umask;
};

class RegistryStoreFile : public RegistryStoreTest, public testing::Test {};

// ---------------------------------------------------------------------------------------------

struct ReadCase : TestSupport::NamedRow {
    // A file given here is written with writeFile before the read; nullopt means no file and no
    // directory is created.
    std::optional<QByteArray> file; // none: no file at all
    QByteArray key;
    QByteArray valueName;
    QByteArray expected;
};

class RegistryStoreRead : public RegistryStoreTest, public testing::TestWithParam<ReadCase> {};

// After the read, the file's bytes must be unchanged, and the config directory must exist exactly
// when the test wrote a file. Reading therefore neither rewrites the file nor creates directories.
TEST_P(RegistryStoreRead, ReturnsTheTextAndChangesNothing)
{
    const ReadCase& c = GetParam();
    if (c.file)
        writeFile(*c.file);
    EXPECT_EQ(m_store.ReadSetting(c.key, c.valueName), c.expected);
    EXPECT_EQ(fileBytes(), c.file);
    EXPECT_EQ(QFileInfo::exists(m_dir.filePath(QStringLiteral("config"))), c.file.has_value());
}

// Every absence reads as empty: no file, no key, no value, empty hex data of any type, and a file
// that fails to parse. Key paths match without the leading backslash and ignoring case, and so do
// value names. Expandable strings come back unexpanded, and string data stops at its first zero
// character. Per the case names, names and results use Windows-1250 and characters it cannot hold
// become '?'. A UTF-16LE file with a BOM is read as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryStoreRead,
    testing::Values(
        ReadCase{"MissingFile", std::nullopt, lumoKey, "Host", ""},
        ReadCase{"MissingKey", regedit("\"Host\"=\"a\"\r\n"), "\\Software\\Other", "Host", ""},
        ReadCase{"MissingValue", regedit("\"Host\"=\"a\"\r\n"), lumoKey, "Port", ""},
        ReadCase{"DamagedFile", regedit("\"Host\"=\"a\"\r\n\"Bad\"=hex:zz\r\n"), lumoKey, "Host",
                 ""},
        ReadCase{"Text", regedit("\"Host\"=\"mail.example\"\r\n"), lumoKey, "Host", "mail.example"},
        ReadCase{"KeyWithoutLeadingBackslashAndNameInOtherCase", regedit("\"Host\"=\"a\"\r\n"),
                 "software\\VENDAMO\\lumo", "hOST", "a"},
        ReadCase{"ExpandSzUnexpanded",
                 regedit("\"Dir\"=hex(2):25,00,41,00,50,00,50,00,44,00,41,00,54,00,41,00,25,00,"
                         "5c,00,78,00,00,00\r\n"),
                 lumoKey, "Dir", "%APPDATA%\\x"},
        ReadCase{"TextUpToFirstZero", regedit("\"T\"=hex(1):61,00,00,00,62,00,00,00\r\n"), lumoKey,
                 "T", "a"},
        ReadCase{"EmptyHexOfAnyType", regedit("\"POP3\"=hex:\r\n"), lumoKey, "POP3", ""},
        ReadCase{"EmptyDwordData", regedit("\"POP3\"=hex(4):\r\n"), lumoKey, "POP3", ""},
        ReadCase{"Utf16LeFromWindowsInWindows1250",
                 TestSupport::utf16leWithBom(str("Windows Registry Editor Version 5.00\r\n\r\n"
                                                 "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n"
                                                 "\"Jméno\"=\"Nováček\"\r\n\r\n")),
                 lumoKey, "Jm\xE9no", "\x4E\x6F\x76\xE1\xE8\x65\x6B"},
        ReadCase{"UnmappableBecomesQuestionMark", regedit("\"Name\"=\"\xCE\xB1-\xC5\xBE\"\r\n"),
                 lumoKey, "Name", "?-\x9E"}),
    TestSupport::RowName{});

// ---------------------------------------------------------------------------------------------

struct WrongTypeCase : TestSupport::NamedRow {
    // The raw value line placed inside the one section, with its own CRLF.
    const char* valueLine;
    QByteArray valueName;
    const char* message;
};

class RegistryStoreWrongType : public RegistryStoreTest,
                               public testing::TestWithParam<WrongTypeCase> {};

// Reading a value whose type is not a string kind must throw a RegistryError naming the value. The
// name is shown in the same bytes the caller passed, as the Windows-1250 row checks.
TEST_P(RegistryStoreWrongType, ThrowsInvalidDataType)
{
    writeFile(regedit(GetParam().valueLine));
    try {
        (void)m_store.ReadSetting(lumoKey, GetParam().valueName);
        FAIL() << "no error";
    } catch (const RegistryError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryStoreWrongType,
    testing::Values(WrongTypeCase{"Dword", "\"POP3\"=dword:00000001\r\n", "POP3",
                                  "Invalid data type for 'POP3'"},
                    WrongTypeCase{"BinaryNamedInWindows1250", "\"Jméno\"=hex:00\r\n", "Jm\xE9no",
                                  "Invalid data type for 'Jm\xE9no'"},
                    WrongTypeCase{"Qword", "\"Q\"=hex(b):00,00,00,00,00,00,00,00\r\n", "Q",
                                  "Invalid data type for 'Q'"}),
    TestSupport::RowName{});

// ---------------------------------------------------------------------------------------------

struct WriteModeCase : TestSupport::NamedRow {
    // Permissions of a file written before the save; nullopt means neither the file nor its
    // directory exists yet.
    std::optional<QFile::Permissions> existing; // none: no file yet
};

class RegistryStoreWriteMode : public RegistryStoreTest,
                               public testing::TestWithParam<WriteModeCase> {};

// The saved file must end up at mode 0600 even though the umask is 022 and an older file may have
// been world-readable. It must hold exactly one section with the one value stored as RegSz, its
// name and text turned from Windows-1250 bytes into Unicode.
TEST_P(RegistryStoreWriteMode, SavesPrivateFileWithTheSection)
{
    if (GetParam().existing)
        writeFile(regedit(""), *GetParam().existing);
    m_store.WriteSetting(lumoKey, "Jm\xE9no", "Nov\xE1\xE8\x65k");

    EXPECT_EQ(modeOf(m_path), 0600u);
    // Only checked when the store itself created the directory; writeFile would otherwise have
    // made it under the 022 umask.
    if (!GetParam().existing) {
        EXPECT_EQ(modeOf(QFileInfo(m_path).absolutePath()), 0700u);
    }
    const RegFile file = parsedFile();
    ASSERT_EQ(file.keys.size(), 1);
    EXPECT_EQ(file.keys[0].path, lumoSection);
    EXPECT_EQ(file.keys[0].values,
              QList<RegValue>({RegValue{str("Jméno"), RegSz, regStringData(str("Nováček"))}}));
    // No temporary or lock file may remain beside the store after the save.
    EXPECT_EQ(directoryEntries(), QStringList{QStringLiteral("registry.reg")});
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryStoreWriteMode,
                         testing::Values(WriteModeCase{"NewFileInNewDirectory", std::nullopt},
                                         WriteModeCase{"ReplacesWorldReadableFile",
                                                       QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ReadGroup | QFile::ReadOther}),
                         TestSupport::RowName{});

// Rewriting Host must keep its place as the first value, and a new name is appended at the end of
// its section. Every other value keeps its type and data bytes, and the second section stays as it
// was. The comparison is between parsed files.
TEST_F(RegistryStoreFile, WriteKeepsOtherValuesAndTypesByteForByte)
{
    const QByteArray fixture = "Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n"
                               "\"Host\"=\"old\"\r\n"
                               "\"Port\"=dword:0000006e\r\n"
                               "\"Blob\"=hex:00,01,fe,ff\r\n"
                               "\"Dir\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                               "\"Size\"=hex(b):01,02,03,04,05,06,07,08\r\n"
                               "\"Memo\"=\"a\r\nb\"\r\n"
                               "\r\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
                               "@=hex(7):61,00,00,00,00,00\r\n";
    writeFile(fixture);
    // The expected result is the fixture's own parse, so the test states only what the two writes
    // change.
    const RegFile before = *parseRegFile(fixture).file;

    m_store.WriteSetting(lumoKey, "Host", "new");
    m_store.WriteSetting(lumoKey, "Added", "x");

    RegFile expected = before;
    // Host is the first value of the first section; setting it replaces only its data.
    expected.keys[0].values[0].data = regStringData(u"new");
    expected.keys[0].values.append(RegValue{str("Added"), RegSz, regStringData(u"x")});
    EXPECT_EQ(parsedFile(), expected);
}

// A store exported from Windows whose other values have names with lone surrogates: saving a
// setting keeps them exactly.
TEST_F(RegistryStoreFile, WriteKeepsLoneSurrogatesInKeyPathsAndValueNames)
{
    // Built as a QString so that 0xDBFF (a high surrogate with no low one after it) and 0xDC00 (a
    // low surrogate on its own) can sit in a key path and a value name. The file is then encoded
    // as UTF-16LE with a BOM.
    QString text =
        str("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X") +
        QChar(0xDBFF) + str("]\r\n\"") + QChar(0xDC00) + str("n\"=\"v\"\r\n\r\n[") + lumoSection +
        str("]\r\n\"Host\"=\"old\"\r\n");
    const QByteArray fixture = TestSupport::utf16leWithBom(text);
    writeFile(fixture);
    RegFile expected = *parseRegFile(fixture).file;

    m_store.WriteSetting(lumoKey, "Host", "new");
    // The store's section comes second in this file, after the section with the surrogates, so
    // Host is keys[1].values[0].
    expected.keys[1].values[0].data = regStringData(u"new");
    EXPECT_EQ(parsedFile(), expected);
}

// Where 64-bit Windows keeps a 32-bit program's settings; the program's own key wins when
// both exist.
TEST_F(RegistryStoreFile, ReadsAndWritesTheKeyUnderWow6432NodeWhenOnlyThatExists)
{
    // Only the WOW6432Node form of the key exists, spelled with SOFTWARE in capitals. Reading
    // finds it, and writing adds to it instead of creating a second section, so the file still
    // holds one key.
    writeFile("Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendamo\\Lumo]\r\n"
              "\"Host\"=\"wow\"\r\n");
    EXPECT_EQ(m_store.ReadSetting(lumoKey, "Host"), "wow");
    m_store.WriteSetting(lumoKey, "Jmeno", "x");
    ASSERT_EQ(parsedFile().keys.size(), 1);
    EXPECT_EQ(m_store.ReadSetting(lumoKey, "Jmeno"), "x");

    // With both keys present, the read must take the program's own key over the WOW6432Node one.
    writeFile("Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendamo\\Lumo]\r\n"
              "\"Host\"=\"wow\"\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n\"Host\"=\"own\"\r\n");
    EXPECT_EQ(m_store.ReadSetting(lumoKey, "Host"), "own");
}

// ---------------------------------------------------------------------------------------------

struct DamagedCase : TestSupport::NamedRow {
    QByteArray file;
    // Text the error message must contain, naming the line the parser failed on.
    const char* line;
};

class RegistryStoreDamaged : public RegistryStoreTest,
                             public testing::TestWithParam<DamagedCase> {};

// A damaged file reads as empty. Writing it must throw a message that starts with the value name
// and contains both the store path and the failing line. The bytes must stay untouched and no
// temporary or lock file may be left.
TEST_P(RegistryStoreDamaged, ReadsNothingAndWriteFailsLeavingItUnchanged)
{
    writeFile(GetParam().file);
    EXPECT_EQ(m_store.ReadSetting(lumoKey, "Host"), QByteArray());
    try {
        m_store.WriteSetting(lumoKey, "Host", "x");
        FAIL() << "no error";
    } catch (const RegistryError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("Failed to set data for 'Host': ", 0), 0u) << message;
        EXPECT_NE(message.find(m_path.toStdString()), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().line), std::string::npos) << message;
    }
    EXPECT_EQ(fileBytes(), GetParam().file);
    EXPECT_EQ(directoryEntries(), QStringList{QStringLiteral("registry.reg")});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryStoreDamaged,
    testing::Values(DamagedCase{"BadHex", regedit("\"Host\"=\"a\"\r\n\"B\"=hex:0g\r\n"), "line 5"},
                    DamagedCase{"InvalidUtf8", regedit("\"Host\"=\"\xFF\"\r\n"), "line 4"},
                    DamagedCase{"NotARegeditFile", "Host=a\n", "line 1"}),
    TestSupport::RowName{});

// ---------------------------------------------------------------------------------------------

struct UnwritableCase : TestSupport::NamedRow {
    // A regular file created under the temporary directory, where the store path needs a directory
    // to be.
    const char* blocker; // made a regular file below the temporary directory
    const char* storePath;
};

class RegistryStoreUnwritable : public RegistryStoreTest,
                                public testing::TestWithParam<UnwritableCase> {};

// The store cannot create its directory because a regular file stands in the way. The error must
// name the value and a path inside the temporary directory, and the blocking file must still be a
// regular file afterwards.
TEST_P(RegistryStoreUnwritable, WriteFailsNamingTheValueAndPath)
{
    QFile blocker(m_dir.filePath(str(GetParam().blocker)));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = m_dir.filePath(str(GetParam().storePath));
    RegistryStore store(path);
    try {
        store.WriteSetting(lumoKey, "X", "1");
        FAIL() << "no error";
    } catch (const RegistryError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("Failed to set data for 'X': ", 0), 0u) << message;
        EXPECT_NE(message.find(m_dir.path().toStdString()), std::string::npos) << message;
    }
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
}

// In one case the blocker sits two levels above the store file, in the other it is the file's
// direct parent.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryStoreUnwritable,
    testing::Values(UnwritableCase{"DirectoryBelowRegularFile", "file", "file/lumomail/r.reg"},
                    UnwritableCase{"ParentIsRegularFile", "file", "file/r.reg"}),
    TestSupport::RowName{});

// The store path itself is a directory; the write must throw and leave that directory in place.
TEST_F(RegistryStoreFile, TargetThatIsADirectoryFails)
{
    ASSERT_TRUE(QDir().mkpath(m_path));
    EXPECT_THROW(m_store.WriteSetting(lumoKey, "X", "1"), RegistryError);
    EXPECT_TRUE(QFileInfo(m_path).isDir());
}

// ---------------------------------------------------------------------------------------------

TEST_F(RegistryStoreFile, LockOfDeadProcessIsBroken)
{
    // Runs the helper with a count of 0, so it writes nothing and exits. This only yields the PID
    // of a process that has surely ended.
    QProcess writer;
    writer.start(
        QStringLiteral(REGISTRY_WRITER_PATH),
        {m_dir.filePath(QStringLiteral("unused.reg")), QStringLiteral("A"), QStringLiteral("0")});
    ASSERT_TRUE(writer.waitForStarted());
    const qint64 deadPid = writer.processId();
    ASSERT_TRUE(writer.waitForFinished());
    writeFile(regedit(""));
    QFile lock(m_path + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The lock file gives the owner's PID, program name and host name, one per line, naming this
    // host so the PID is checked locally.
    lock.write(QByteArray::number(deadPid) + "\nregistry_writer\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    // The lock's owner is no longer running, so the write must break the lock, succeed and remove
    // the lock file.
    m_store.WriteSetting(lumoKey, "Host", "a");

    EXPECT_EQ(m_store.ReadSetting(lumoKey, "Host"), QByteArray("a"));
    EXPECT_FALSE(lock.exists());
}

// Two helper processes each save 50 distinct values into the same file at the same time. Every
// value must survive, which fails if one process's read and rewrite of the file overwrites the
// other's.
TEST_F(RegistryStoreFile, ProcessesSavingAtOnceLoseNothing)
{
    constexpr int perProcess = 50;
    const QStringList prefixes{QStringLiteral("A"), QStringLiteral("B")};
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString& prefix : prefixes) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(QStringLiteral(REGISTRY_WRITER_PATH),
                              {m_path, prefix, QString::number(perProcess)});
    }
    for (const auto& writer : writers) {
        // -1 waits without a time limit, however long the lock contention lasts.
        ASSERT_TRUE(writer->waitForFinished(-1));
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().toStdString();
    }

    QByteArrayList lost;
    for (const QString& prefix : prefixes) {
        for (int i = 0; i < perProcess; ++i) {
            const QByteArray name = prefix.toLatin1() + QByteArray::number(i);
            // Each name must hold "value of " followed by the name, as registry_writer stores it;
            // missing or different values are collected to be reported together.
            if (m_store.ReadSetting(lumoKey, name) != "value of " + name)
                lost.append(name);
        }
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.join(' ').toStdString();
}

// ---------------------------------------------------------------------------------------------

struct DefaultPathCase : TestSupport::NamedRow {
    // nullopt unsets the variable, which differs from setting it to empty; the fallback row relies
    // on that difference.
    std::optional<QByteArray> registry;   // $LUMOMAIL_REGISTRY; none: unset
    std::optional<QByteArray> configHome; // $XDG_CONFIG_HOME; none: unset
    // expected is compared after each "~" is replaced with the home path.
    QString expected;                     // "~" stands for $HOME
};

// Uses no file, so it does not derive from RegistryStoreTest. SetUp saves both variables in
// `variables` order and TearDown restores them by index, so m_saved must line up with `variables`.
class RegistryStoreDefaultPath : public testing::TestWithParam<DefaultPathCase> {
protected:
    void SetUp() override
    {
        for (const char* name : variables)
            m_saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                              : std::nullopt);
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(variables); ++i)
            set(variables[i], m_saved[i]);
    }
    // Unsets the variable when given nullopt and sets it otherwise, even to an empty value.
    static void set(const char* name, const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    static constexpr const char* variables[] = {"LUMOMAIL_REGISTRY", "XDG_CONFIG_HOME"};

private:
    std::vector<std::optional<QByteArray>> m_saved;
};

// defaultFilePath is read after both variables are set, so it must consult the environment on each
// call.
TEST_P(RegistryStoreDefaultPath, FollowsTheEnvironment)
{
    set("LUMOMAIL_REGISTRY", GetParam().registry);
    set("XDG_CONFIG_HOME", GetParam().configHome);
    QString expected = GetParam().expected;
    expected.replace(QLatin1Char('~'), QDir::homePath());
    EXPECT_EQ(RegistryStore::defaultFilePath(), expected);
}

// A non-empty LUMOMAIL_REGISTRY is used as it stands. An empty one counts as unset and falls back
// to $XDG_CONFIG_HOME/lumomail/registry.reg. With neither variable, the path is under ~/.config.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryStoreDefaultPath,
    testing::Values(DefaultPathCase{"RegistryVariable", "/srv/lumo/r.reg", "/cfg",
                                    QStringLiteral("/srv/lumo/r.reg")},
                    DefaultPathCase{"EmptyRegistryVariableMeansConfigHome", "", "/cfg",
                                    QStringLiteral("/cfg/lumomail/registry.reg")},
                    DefaultPathCase{"NeitherSetMeansDotConfig", std::nullopt, std::nullopt,
                                    QStringLiteral("~/.config/lumomail/registry.reg")}),
    TestSupport::RowName{});

} // namespace
