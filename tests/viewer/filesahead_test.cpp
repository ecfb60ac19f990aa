// A directory loaded with its files read ahead on other threads gives the tree, the working
// fields and the error that reading the same files one by one in name order gives.
#include "platform/windows1250.h"
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"
#include "viewer/codepages.h"
#include "viewer/receiveddata.h"
#include "viewer/valuelimit.h"
#include "viewer/viewerreader.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace Viewer {
namespace {

using namespace Settings; // the code pages by their index in the settings

QString dataPath(const QString& name)
{
    return QStringLiteral(LUMO_TEST_DATA "/") + name;
}

// Every node as its level and text, one a line (as UTF-8), in tree order.
std::string treeText(const PatientTree& tree)
{
    QByteArray out;
    std::function<void(const TreeNode&)> add = [&](const TreeNode& node) {
        out += QByteArray::number(node.level()) + ' ' + node.text() + '\n';
        for (const auto& child : node.children())
            add(*child);
    };
    for (const auto& patient : tree.patients())
        add(*patient);
    return Platform::fromWindows1250(out).toStdString();
}

// Where a node stands: the place and text of it and of each node above it.
QByteArray nodePath(const PatientTree& tree, const TreeNode* node)
{
    QByteArray path;
    for (; node; node = node->parent()) {
        const auto& siblings = node->parent() ? node->parent()->children() : tree.patients();
        qsizetype place = 0;
        while (siblings[std::size_t(place)].get() != node)
            ++place;
        path.prepend('/' + QByteArray::number(place) + ':' + node->text());
    }
    return path;
}

// A null field says so: a null and an empty one are told apart.
QByteArray field(const QByteArray& value)
{
    return value.isNull() ? QByteArray("(null)") : '"' + value + '"';
}

// Every working field of `reader`, the nodes by where they stand, one a line (as UTF-8).
std::string workingFields(const TViewerReader& reader)
{
    const PatientTree& tree = reader.tree();
    QByteArrayList fields = {field(reader.FReportDate),
                             QByteArray::number(reader.FCodePage),
                             field(reader.FUnit),
                             field(reader.FFirstName),
                             QByteArray::number(reader.FHasText),
                             field(reader.FComponent),
                             field(reader.FSurname),
                             field(reader.FBirthNumber),
                             field(reader.FTitle),
                             nodePath(tree, reader.FPatientNode),
                             nodePath(tree, reader.FSenderNode),
                             nodePath(tree, reader.FReportNode),
                             field(reader.FSenderLine),
                             field(reader.FValue),
                             field(reader.FSenderName),
                             field(reader.FFileLabel),
                             field(reader.FUpperLimit),
                             field(reader.FLowerLimit),
                             field(reader.FSenderType),
                             field(reader.FMaterial),
                             QByteArray::number(reader.FTextLines.size())};
    for (const QByteArray& line : reader.FTextLines)
        fields.append(field(line));
    return Platform::fromWindows1250(fields.join('\n')).toStdString();
}

// The test data's received files, each read in every way it can be.
QStringList sampleFiles()
{
    QStringList files;
    for (const char* folder : {"dasta", "lineformat"}) {
        const QDir dir(dataPath(QString::fromUtf8(folder)));
        for (const QString& name : dir.entryList({QStringLiteral("*.xml"), QStringLiteral("*.11n")},
                                                 QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    return files;
}

// A DASTA file of one patient and a few results, different for each `n`; with `patient`
// false it names no patient, and its results go to the patient of the file before it.
QByteArray generatedDasta(int n, bool patient)
{
    const QByteArray number = QByteArray::number(n);
    QByteArray results;
    for (int i = 0; i < 1 + n % 4; ++i) {
        results += "<vr><nazvy komponenta=\"Slo\xC5\xBEka " + QByteArray::number(i) +
                   "\" jednotka=\"mmol/l\" system=\"S\"/><vrn><hodnota>" + number + '.' +
                   QByteArray::number(i) + "</hodnota><interpret_g_s><s4>1</s4><s5>" + number +
                   "</s5></interpret_g_s></vrn></vr>\n";
    }
    const QByteArray patientStart = "<ip><rodcis>70" + number.rightJustified(8, '0') +
                                    "</rodcis><jmeno>Jan</jmeno><prijmeni>Pacient" + number +
                                    "</prijmeni>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<dasta typ_odesm=\"LB\" ozn_soub=\"" +
           number + "\"><is><a><jmeno>Laborato\xC5\x99 " + QByteArray::number(n % 3) +
           "</jmeno></a>" + (patient ? patientStart : QByteArray("<ip>")) + "<v dat_vb=\"2022-10-" +
           QByteArray::number(10 + n % 20) + "T08:00:00\">\n" + results +
           "</v><z dat_ab=\"2022-11-01T08:00:00\"><ptext>Text " + number +
           "\nna dvou \xC5\x99\xC3\xA1" + "dc\xC3\xAD" + "ch</ptext></z></ip></is></dasta>\n";
}

// A line-format file too long to be held ahead: a passed-over block of many lines, then a
// result for the patient of the file before it.
QByteArray longLineFormatFile()
{
    return "@X\r\n" + QByteArray("passed over\r\n").repeated(int(MaxKeptBufferSize / 13) + 1000) +
           "@\r\n@VR\r\n011120220800\r\n9.9\r\nG\r\n1       2\r\nS       Dlouh\xFD" +
           "                mmol/l\r\n@\r\n";
}

// Writes the directory's files: the samples again and again in many orders, files that carry
// fields over to the next one, DASTA files cut off in the middle, a long line-format file.
// Enough files that many are read ahead at once.
void writeImport(const QString& directory)
{
    const QStringList samples = sampleFiles();
    ASSERT_GT(samples.size(), 20);
    int n = 0;
    const auto write = [&](const QString& extension, const QByteArray& content) {
        const QString name =
            QStringLiteral("f%1.%2").arg(n++, 3, 10, QLatin1Char('0')).arg(extension);
        TestSupport::writeFile(QDir(directory).filePath(name), content);
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < samples.size(); ++i) {
            const QString& sample = samples[(i * (round + 1) * 7) % samples.size()];
            const QString extension = sample.section(QLatin1Char('.'), -1);
            write(round == 1 ? extension.toUpper() : extension, TestSupport::readFile(sample));
            const QByteArray generated = generatedDasta(n, i % 3 != 0);
            write(QStringLiteral("xml"),
                  i % 5 == 0 ? generated.first(generated.size() / 2) : generated);
        }
    }
    write(QStringLiteral("11n"), longLineFormatFile());
    // A file without a patient: the long file's fields carry over into it.
    write(QStringLiteral("xml"), generatedDasta(n, false));
}

// What reading the directory's files one by one in name order gives: the tree (sorted when
// the load ended well) and the error that ended it.
std::optional<InOutError> readOneByOne(TViewerReader& reader, const QString& directory)
{
    reader.FCodePage = CpWindows1250;
    const QByteArray encoded = QFile::encodeName(directory);
    for (const QByteArray& name : listDirectoryFiles(encoded)) {
        const QByteArray path = encoded + '/' + name;
        try {
            if (isXmlFileName(name))
                reader.ReadXmlFile(path);
            else if (isTextFileName(name))
                reader.ReadTextFile(path);
        } catch (const InOutError& error) {
            return error;
        }
    }
    sortPatientNodes(reader.tree(), QLocale::system());
    return std::nullopt;
}

std::optional<InOutError> load(TViewerReader& reader, const QString& directory)
{
    try {
        reader.LoadFiles(directory, CpWindows1250);
    } catch (const InOutError& error) {
        return error;
    }
    return std::nullopt;
}

// The load and the reading one by one start from fields that an earlier file left.
void readEarlierFile(TViewerReader& reader)
{
    reader.ReadTextFile(dataPath(QStringLiteral("lineformat/dvorak_cp1250.11n")));
}

TEST(FilesAheadTest, LoadEqualsReadingTheFilesOneByOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeImport(dir.path());

    PatientTree expectedTree;
    TViewerReader expected(expectedTree);
    readEarlierFile(expected);
    ASSERT_FALSE(readOneByOne(expected, dir.path()));

    PatientTree tree;
    TViewerReader reader(tree);
    readEarlierFile(reader);
    EXPECT_FALSE(load(reader, dir.path()));

    EXPECT_GT(listDirectoryFiles(QFile::encodeName(dir.path())).size(), 140);
    EXPECT_GT(expectedTree.patients().size(), 50u);
    EXPECT_EQ(treeText(tree), treeText(expectedTree));
    EXPECT_EQ(workingFields(reader), workingFields(expected));
    // A second load goes on from the fields the first one left.
    ASSERT_FALSE(readOneByOne(expected, dir.path()));
    EXPECT_FALSE(load(reader, dir.path()));
    EXPECT_EQ(treeText(tree), treeText(expectedTree));
    EXPECT_EQ(workingFields(reader), workingFields(expected));
}

struct UnreadableCase : TestSupport::NamedRow {
    std::function<void(const QString& path)> make;
};

class FilesAheadErrorTest : public testing::TestWithParam<UnreadableCase> {};

// A line-format file in the middle that cannot be read ends the load there: the same nodes
// stand before it, unsorted, with the same fields, and the same error says why.
TEST_P(FilesAheadErrorTest, UnreadableLineFormatFileEndsTheLoadAtTheSamePoint)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeImport(dir.path());
    const QString unreadable = dir.filePath(QStringLiteral("f100.11n"));
    GetParam().make(unreadable);

    PatientTree expectedTree;
    TViewerReader expected(expectedTree);
    const std::optional<InOutError> expectedError = readOneByOne(expected, dir.path());
    ASSERT_TRUE(expectedError);
    ASSERT_EQ(expectedError->fileName(), unreadable);

    PatientTree tree;
    TViewerReader reader(tree);
    const std::optional<InOutError> error = load(reader, dir.path());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->fileName(), expectedError->fileName());
    EXPECT_EQ(error->reason(), expectedError->reason());
    EXPECT_FALSE(expectedTree.isEmpty());
    EXPECT_EQ(treeText(tree), treeText(expectedTree));
    EXPECT_EQ(workingFields(reader), workingFields(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FilesAheadErrorTest,
    testing::Values(UnreadableCase{"link_to_nothing",
                                   [](const QString& path) {
                                       QFile::remove(path);
                                       ASSERT_TRUE(
                                           QFile::link(path + QStringLiteral(".gone"), path));
                                   }},
                    UnreadableCase{"fifo",
                                   [](const QString& path) {
                                       QFile::remove(path);
                                       ASSERT_EQ(
                                           ::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
                                   }}),
    TestSupport::RowName{});

} // namespace
} // namespace Viewer
