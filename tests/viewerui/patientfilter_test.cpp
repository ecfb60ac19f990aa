/*
 * Tests the patient filter of the file-viewing window from end to end. Each test writes a DASTA
 * file built from a list of patients into a temporary import directory and loads it into a fresh
 * window. It then types into the filter field one key at a time and reads which top-level tree
 * rows stay visible. The checks cover narrowing, clearing, Enter selecting the first visible
 * patient, the filter surviving a reload, and a load of 5000 patients.
 */
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"
#include "viewerui/patientfilter.h"
#include "viewerui/viewfiles.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Fills the rodcis, jmeno and prijmeni elements of one ip element.
struct Patient {
    QString surname;
    QString name;
    QString birthNumber;
};

// One DASTA file with one result for each patient.
QByteArray dastaFile(const std::vector<Patient>& patients)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<dasta typ_odesm=\"LB\" ozn_soub=\"00042\"><is>"
                                 "<a><jmeno>OKB Kolín</jmeno></a>\n");
    for (const Patient& patient : patients) {
        // The arguments fill %1 with the birth number, %2 with the first name and %3 with the
        // surname; every patient gets the same single Urea result.
        xml += QStringLiteral("<ip><rodcis>%1</rodcis><jmeno>%2</jmeno><prijmeni>%3</prijmeni>"
                              "<v dat_vb=\"2022-09-21T15:09:30\"><vr>"
                              "<nazvy komponenta=\"Urea\" jednotka=\"mmol/l\" system=\"S\"/>"
                              "<vrn><hodnota>4.2</hodnota></vrn></vr></v></ip>\n")
                   .arg(patient.birthNumber, patient.name, patient.surname);
    }
    // The text is encoded as UTF-8 to match the declaration in the header, so that names with
    // diacritics come through.
    return (xml + QStringLiteral("</is></dasta>\n")).toUtf8();
}

class PatientFilterTest : public testing::Test {
protected:
    // Each test gets its own fixture, so every test writes into a fresh directory that is removed
    // afterwards.
    QTemporaryDir dir;
    int beeps = 0;
    std::unique_ptr<TfrmViewFiles> window;

    void SetUp() override
    {
        TfrmViewFiles::Environment env;
        // Counts each beep the window asks for instead of sounding it.
        env.beep = [this] {
            ++beeps;
        };
        window = std::make_unique<TfrmViewFiles>(std::move(env));
    }

    void load(const std::vector<Patient>& patients)
    {
        // The path is the same on each call, so a second load overwrites the file before the
        // window reads the directory again.
        TestSupport::writeFile(dir.filePath(QStringLiteral("import/rlb00042.xml")),
                               dastaFile(patients));
        window->LoadFiles(dir.filePath(QStringLiteral("import")), 0);
    }

    // Key presses into the emptied field, one a character (letters with diacritics too).
    void type(const QString& text)
    {
        // The field is cleared first so the typed text replaces the earlier filter. Each character
        // is sent as Key_unknown carrying the character as text, so letters with diacritics arrive
        // as typed. The ASSERT at the end stops only this helper, not the calling test.
        window->txtFilter->clear();
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, window->txtFilter, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        }
        ASSERT_EQ(window->txtFilter->text(), text);
    }

    // The patient lines the tree shows, top to bottom.
    QStringList shown() const
    {
        QStringList lines;
        // Rows the filter rejects are hidden, not removed, so hidden ones are skipped here.
        for (int row = 0; row < window->tvData->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* patient = window->tvData->topLevelItem(row);
            if (!patient->isHidden())
                lines.append(patient->text(0));
        }
        return lines;
    }
};

const std::vector<Patient> practice = {
    {QStringLiteral("NOVÁK"), QStringLiteral("JAN"), QStringLiteral("5501011111")},
    {QStringLiteral("Šťastná"), QStringLiteral("Marie"), QStringLiteral("6555011234")},
    {QStringLiteral("DVOŘÁK"), QStringLiteral("PETR"), QStringLiteral("6001012222")},
    {QStringLiteral("NOVÁKOVÁ"), QStringLiteral("EVA"), QStringLiteral("7056013333")},
};
// A row reads surname, first name, two spaces, birth number; the tree lists the rows in this
// order, not in file order.
const QString dvorak = QStringLiteral("DVOŘÁK PETR  6001012222");
const QString novak = QStringLiteral("NOVÁK JAN  5501011111");
const QString novakova = QStringLiteral("NOVÁKOVÁ EVA  7056013333");
const QString stastna = QStringLiteral("Šťastná Marie  6555011234");

struct NarrowCase : TestSupport::NamedRow {
    const char* typed; // UTF-8
    QStringList shown;
};

class PatientFilterNarrowing : public PatientFilterTest,
                               public testing::WithParamInterface<NarrowCase> {};

// For example, "stastna" finds Šťastná, so case and diacritics are ignored, and "600101/2222"
// finds 6001012222, so a slash in the typed text is dropped.
TEST_P(PatientFilterNarrowing, ShowsOnlyThePatientsContainingTheText)
{
    load(practice);
    ASSERT_EQ(shown(), (QStringList{dvorak, novak, novakova, stastna}));
    type(QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(shown(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, PatientFilterNarrowing,
    testing::Values(NarrowCase{"without_diacritics", "stastna", {stastna}},
                    NarrowCase{"lower_case_of_capitals", "novak", {novak, novakova}},
                    NarrowCase{"with_diacritics", "Nováková", {novakova}},
                    NarrowCase{"first_name", "petr", {dvorak}},
                    NarrowCase{"name_and_first_name", "novak jan", {novak}},
                    NarrowCase{"birth_number_with_slash", "600101/2222", {dvorak}},
                    NarrowCase{"birth_number_without_slash", "6555011234", {stastna}},
                    NarrowCase{"birth_number_part", "0101", {dvorak, novak}},
                    NarrowCase{"nobody", "svoboda", {}}),
    TestSupport::RowName{});

TEST_F(PatientFilterTest, ClearingShowsEveryPatientAgain)
{
    load(practice);
    type(QStringLiteral("nov"));
    EXPECT_EQ(shown(), (QStringList{novak, novakova}));
    QTest::keyClick(window->txtFilter, Qt::Key_Backspace);
    QTest::keyClick(window->txtFilter, Qt::Key_Backspace);
    // Two backspaces leave "n", which NOVÁK, NOVÁKOVÁ and Šťastná contain but DVOŘÁK PETR
    // 6001012222 does not.
    EXPECT_EQ(shown(), (QStringList{novak, novakova, stastna}));
    window->txtFilter->clear();
    EXPECT_EQ(shown(), (QStringList{dvorak, novak, novakova, stastna}));
}

TEST_F(PatientFilterTest, EnterSelectsTheFirstShownPatientAndShowsIt)
{
    load(practice);
    type(QStringLiteral("novak"));
    QTest::keyClick(window->txtFilter, Qt::Key_Return);
    ASSERT_NE(window->tvData->currentItem(), nullptr);
    EXPECT_EQ(window->tvData->currentItem()->text(0), novak);
    EXPECT_TRUE(window->reView->toPlainText().startsWith(novak + QLatin1Char('\n')));

    // Enter again on the patient already selected shows it anew, after another view.
    window->reView->clear();
    // The selection does not change here, yet the view must be filled again.
    QTest::keyClick(window->txtFilter, Qt::Key_Return);
    EXPECT_TRUE(window->reView->toPlainText().startsWith(novak + QLatin1Char('\n')));
}

TEST_F(PatientFilterTest, EnterWithNobodyShownSelectsNothing)
{
    load(practice);
    type(QStringLiteral("svoboda"));
    QTest::keyClick(window->txtFilter, Qt::Key_Return);
    EXPECT_EQ(window->tvData->currentItem(), nullptr);
    EXPECT_TRUE(window->reView->toPlainText().isEmpty());
}

TEST_F(PatientFilterTest, TextStaysAppliedWhenTheTreeIsLoadedAgain)
{
    load(practice);
    type(QStringLiteral("karel"));
    EXPECT_EQ(shown(), QStringList());
    load({{QStringLiteral("ŠŤASTNÝ"), QStringLiteral("KAREL"), QStringLiteral("5003034444")}});
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("ŠŤASTNÝ KAREL  5003034444")}));
    // Five rows exist but only the new one is shown: the earlier "karel" still hides the four that
    // do not match.
    ASSERT_EQ(window->tvData->topLevelItemCount(), 5);
}

TEST_F(PatientFilterTest, ManyPatientsNarrowToOneAndBack)
{
    constexpr int count = 5000;
    std::vector<Patient> many;
    for (int i = 0; i < count; ++i) {
        many.push_back({QStringLiteral("PACIENT%1").arg(i), QStringLiteral("ŽOFIE"),
                        QStringLiteral("%1").arg(7000000000LL + i * 7919LL)});
    }
    load(many);
    ASSERT_EQ(window->tvData->topLevelItemCount(), count);

    // Patient 35 has 7000000000 + 35 × 7919 = 7000277165, typed with a slash after the sixth
    // digit.
    type(QStringLiteral("700027/7165")); // the birth number of patient 35
    EXPECT_EQ(shown(), QStringList{QStringLiteral("PACIENT35 ŽOFIE  7000277165")});
    QTest::keyClick(window->txtFilter, Qt::Key_Return);
    EXPECT_EQ(window->tvData->currentItem()->text(0),
              QStringLiteral("PACIENT35 ŽOFIE  7000277165"));

    // Every patient's first name is ŽOFIE, so all 5000 rows come back.
    type(QStringLiteral("zofie"));
    EXPECT_EQ(shown().size(), count);
    type(QStringLiteral("pacient499"));
    EXPECT_EQ(shown().size(), 11); // 499 and 4990 to 4999
}

} // namespace
