// lumomail-viewerbench: makes an import directory of received files and times how the
// viewer reads and renders it, for bench/viewer/run. See bench/viewer/README.md.

#include "platform/windows1250.h"
#include "viewer/codepages.h"
#include "viewer/patienttree.h"
#include "viewer/renderer.h"
#include "viewer/trend.h"
#include "viewer/viewerreader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char usage[] =
    "Usage: lumomail-viewerbench COMMAND ...\n"
    "  generate DIR [--xml N] [--lines N] [--patients N]\n"
    "        writes N DASTA files (default 20000) and N line-format files (default 2000)\n"
    "        for N patients (default 2000) into DIR; the same files on every run\n"
    "  patients DIR [--patients N]\n"
    "        writes one DASTA file for each of N patients (default 20000) into DIR: a tree of\n"
    "        N patients for the filter benchmark (lumomail-filterbench)\n"
    "  hostile DIR\n"
    "        writes files that once took the reader down (see bench/viewer/README.md)\n"
    "  senders DIR\n"
    "        writes line-format files that repeat one sender block, one directory a size\n"
    "  load DIR [--runs N]\n"
    "        LoadFiles of DIR and rendering of every patient, best of N runs (default 3);\n"
    "        prints the figures and one line \"figures key=value ...\" for scripts\n"
    "  trend DIR [--reports N] [--runs N]\n"
    "        writes N DASTA files (default 500) of one patient into DIR, loads them and\n"
    "        times BuildTrend and the text table of that patient, best of N runs\n";

// ---- Deterministic pseudo-random numbers -------------------------------------------------

// splitmix64: the same sequence on every platform and compiler, unlike the distributions
// of <random>.
class Random {
public:
    // Every generating command seeds these with fixed numbers, so the same files come out on every
    // run.
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    // Adds a fixed step to the state and scrambles the sum with shifts and multiplications. A
    // result depends only on the seed and on how many calls came before.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // Both ends are included: between(2, 4) draws below(3) and gives 2, 3 or 4.
    int between(int low, int high) { return low + below(high - low + 1); }
    // True when below(100) falls under percent, so chance(12) holds for 12 of the 100 possible
    // draws and chance(0) never holds.
    bool chance(int percent) { return below(100) < percent; }
    // Returns the entry at an index drawn with below over the array's size.
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items)
    {
        return items[std::size_t(below(int(N)))];
    }

private:
    // The only state; each next call advances it.
    std::uint64_t m_state;
};

// ---- What the files are made of (UTF-8) --------------------------------------------------

struct Surname {
    const char* male;
    const char* female;
};

// Each surname comes in its male and female form. They are picked as a pair, so a patient's
// surname agrees with the sex drawn for them.
constexpr std::array<Surname, 45> surnames = {{
    {"Novák", "Nováková"},
    {"Dvořák", "Dvořáková"},
    {"Svoboda", "Svobodová"},
    {"Novotný", "Novotná"},
    {"Černý", "Černá"},
    {"Procházka", "Procházková"},
    {"Kučera", "Kučerová"},
    {"Veselý", "Veselá"},
    {"Horák", "Horáková"},
    {"Němec", "Němcová"},
    {"Marek", "Marková"},
    {"Pokorný", "Pokorná"},
    {"Pospíšil", "Pospíšilová"},
    {"Hájek", "Hájková"},
    {"Jelínek", "Jelínková"},
    {"Král", "Králová"},
    {"Růžička", "Růžičková"},
    {"Beneš", "Benešová"},
    {"Fiala", "Fialová"},
    {"Sedláček", "Sedláčková"},
    {"Doležal", "Doležalová"},
    {"Zeman", "Zemanová"},
    {"Kolář", "Kolářová"},
    {"Navrátil", "Navrátilová"},
    {"Čermák", "Čermáková"},
    {"Vaněk", "Vaňková"},
    {"Urban", "Urbanová"},
    {"Blažek", "Blažková"},
    {"Kříž", "Křížová"},
    {"Kovář", "Kovářová"},
    {"Kratochvíl", "Kratochvílová"},
    {"Bartoš", "Bartošová"},
    {"Vlček", "Vlčková"},
    {"Polák", "Poláková"},
    {"Musil", "Musilová"},
    {"Šimek", "Šimková"},
    {"Konečný", "Konečná"},
    {"Malý", "Malá"},
    {"Štěpánek", "Štěpánková"},
    {"Holub", "Holubová"},
    {"Šťastný", "Šťastná"},
    {"Řezníček", "Řezníčková"},
    {"Žák", "Žáková"},
    {"Kopecký", "Kopecká"},
    {"Dušek", "Dušková"},
}};

constexpr std::array<const char*, 24> maleNames = {
    "Jiří",     "Jan",    "Petr",   "Josef",   "Pavel",     "Martin", "Tomáš", "Jaroslav",
    "Miroslav", "Zdeněk", "Václav", "Michal",  "František", "Jakub",  "Milan", "Karel",
    "Lukáš",    "David",  "Ondřej", "Vojtěch", "Stanislav", "Radek",  "Luboš", "Ladislav",
};

constexpr std::array<const char*, 26> femaleNames = {
    "Marie",   "Jana",    "Eva",    "Hana",   "Anna",      "Lenka",    "Kateřina",
    "Věra",    "Lucie",   "Alena",  "Petra",  "Jaroslava", "Veronika", "Ludmila",
    "Helena",  "Martina", "Zdeňka", "Jitka",  "Michaela",  "Ivana",    "Tereza",
    "Markéta", "Božena",  "Dagmar", "Žaneta", "Alžběta",
};

// Put before a patient's name for 12 patients in 100.
constexpr std::array<const char*, 7> titles = {"Ing.",  "MUDr.", "Mgr.",      "Bc.",
                                               "JUDr.", "PhDr.", "doc. MUDr."};

// A laboratory the files come from. type and label form a DASTA file's id_soubor and sender
// attributes and the line format's header line, and indented chooses which of the two XML layouts
// dastaFile writes.
struct Sender {
    const char* type; // sender-type code
    const char* name;
    const char* ico;
    const char* label; // ozn_soub: five digits
    const char* street;
    const char* town;
    const char* postCode;
    bool indented; // how its laboratory system writes XML
};

// Patients refer to these by index, so reordering or resizing the array changes which laboratory
// every generated file names.
constexpr std::array<Sender, 10> senders = {{
    {"LB", "OKB Nemocnice Příbram", "00064173", "12345", "Gen. R. Tesaříka 80", "Příbram", "26101",
     true},
    {"LH", "Hematologie Žďár nad Sázavou", "00842001", "00077", "Husova 2624", "Žďár nad Sázavou",
     "59101", false},
    {"LM", "Mikrobiologie Tábor", "26095203", "00210", "Kpt. Jaroše 2000", "Tábor", "39003", true},
    {"LB", "Laboratoř Kolín", "27256537", "00311", "Žižkova 146", "Kolín", "28002", false},
    {"LI", "Imunologie FN Brno", "65269705", "00412", "Jihlavská 20", "Brno", "62500", true},
    {"LB", "Synlab České Budějovice", "25088203", "00508", "B. Němcové 585/54", "České Budějovice",
     "37001", false},
    {"LL", "Spadia Lab Ostrava", "25848348", "00615", "Lihovarská 1199/10", "Ostrava", "71600",
     true},
    {"LB", "OKB Fakultní nemocnice Hradec Králové", "00179906", "00720", "Sokolská 581",
     "Hradec Králové", "50005", false},
    {"LG", "Genetika Plzeň", "61383082", "00833", "Alej Svobody 80", "Plzeň", "32300", true},
    {"LX", "Toxikologie VFN Praha", "00064165", "00901", "Na Bojišti 1", "Praha 2", "12000", false},
}};

// A measured item. lower and upper are its reference range: value draws results around it, and
// both the file formats write it as the item's limits.
struct Component {
    const char* nclp; // the national code of the item
    const char* name;
    const char* unit;
    const char* system; // material
    double lower;
    double upper;
    // Digits after the point, for results and limits alike: Vápník with 2 prints its limits as
    // 2.15 and 2.55.
    int decimals;
};

constexpr std::array<Component, 40> components = {{
    {"03015", "Glukóza", "mmol/l", "S", 3.9, 5.6, 1},
    {"03042", "Kreatinin", "µmol/l", "S", 44, 104, 0},
    {"03045", "Urea", "mmol/l", "S", 2.8, 8.1, 1},
    {"03049", "Kyselina močová", "µmol/l", "S", 202, 417, 0},
    {"03052", "Sodík", "mmol/l", "S", 136, 145, 0},
    {"03054", "Draslík", "mmol/l", "S", 3.5, 5.1, 1},
    {"03056", "Chloridy", "mmol/l", "S", 98, 107, 0},
    {"03058", "Vápník", "mmol/l", "S", 2.15, 2.55, 2},
    {"03060", "Fosfor anorganický", "mmol/l", "S", 0.81, 1.45, 2},
    {"03062", "Hořčík", "mmol/l", "S", 0.66, 1.07, 2},
    {"03070", "Bilirubin celkový", "µmol/l", "S", 2, 21, 1},
    {"03074", "ALT", "µkat/l", "S", 0.1, 0.78, 2},
    {"03076", "AST", "µkat/l", "S", 0.1, 0.72, 2},
    {"03078", "GMT", "µkat/l", "S", 0.14, 0.84, 2},
    {"03080", "ALP", "µkat/l", "S", 0.66, 2.2, 2},
    {"03090", "Cholesterol", "mmol/l", "S", 2.9, 5.0, 1},
    {"03092", "HDL cholesterol", "mmol/l", "S", 1.0, 2.1, 2},
    {"03094", "LDL cholesterol", "mmol/l", "S", 1.2, 3.0, 2},
    {"03096", "Triacylglyceroly", "mmol/l", "S", 0.45, 1.7, 2},
    {"03100", "CRP", "mg/l", "S", 0, 5, 1},
    {"03110", "Celková bílkovina", "g/l", "S", 64, 83, 1},
    {"03112", "Albumin", "g/l", "S", 35, 52, 1},
    {"03120", "TSH", "mIU/l", "S", 0.27, 4.2, 2},
    {"03122", "fT4", "pmol/l", "S", 12, 22, 1},
    {"03130", "Železo", "µmol/l", "S", 5.8, 34.5, 1},
    {"03132", "Feritin", "µg/l", "S", 30, 400, 0},
    {"05001", "Hemoglobin", "g/l", "B", 120, 160, 0},
    {"05002", "Hematokrit", "1", "B", 0.36, 0.48, 3},
    {"05003", "Erytrocyty", "10^12/l", "B", 3.8, 5.2, 2},
    {"05004", "Leukocyty", "10^9/l", "B", 4.0, 10.0, 1},
    {"05005", "Trombocyty", "10^9/l", "B", 150, 400, 0},
    {"05006", "MCV", "fl", "B", 82, 98, 1},
    {"05007", "MCH", "pg", "B", 28, 34, 1},
    {"05008", "MCHC", "g/l", "B", 320, 360, 0},
    {"03140", "Glykovaný hemoglobin HbA1c", "mmol/mol", "B", 20, 42, 0},
    {"03150", "PSA celkový", "µg/l", "S", 0, 4, 2},
    {"03160", "Amyláza", "µkat/l", "S", 0.47, 1.67, 2},
    {"03162", "Lipáza", "µkat/l", "S", 0.22, 1.0, 2},
    {"03170", "Kreatinkináza", "µkat/l", "S", 0.5, 2.85, 2},
    {"03180", "Homocystein", "µmol/l", "P", 5, 15, 1},
}};

// Attached to a result with chance 8, in both file formats.
constexpr std::array<const char*, 6> resultComments = {
    "Vzorek mírně hemolytický.",
    "Kontrola doporučena.",
    "Hodnota ověřena opakovaným měřením.",
    "Lipemický vzorek, výsledek orientační.",
    "Výsledek telefonicky hlášen ošetřujícímu lékaři.",
    "Srovnání s předchozím vyšetřením: bez významné změny.",
};

// Two to five of these make a text report. Each line is drawn on its own, so a line can repeat.
constexpr std::array<const char*, 10> reportLines = {
    "Pacient bez subjektivních obtíží.",
    "Kontrola za 3 měsíce.",
    "Doporučeno doplnit lipidogram a jaterní testy.",
    "Mikroskopicky: ojedinělé leukocyty, bakterie nenalezeny.",
    "Kultivace: běžná flóra, patogenní agens nezachycena.",
    "Závěr: nález v mezích normy.",
    "Hraniční hodnoty, vhodné zopakovat nalačno.",
    "Dieta s omezením tuků, pohybová aktivita.",
    "Při zhoršení obtíží ihned kontaktovat praktického lékaře.",
    "Vyšetřeno na přístroji Cobas 8000, kalibrace ověřena.",
};

// ---- Generated people and documents ------------------------------------------------------

struct Patient {
    std::string firstName;
    std::string surname;
    std::string title; // often empty
    std::string birthNumber;
    std::vector<int> senders; // indexes into `senders`, the laboratories this patient uses
};

// YYMMDD, +50 on the month for women, then three digits (before 1954) or four making the
// whole number divisible by 11, as Czech birth numbers are.
std::string birthNumber(Random& random, bool female)
{
    // Years run from 1930 to 2019. Days go only up to 28, so every month is valid. Example: a
    // woman born 5 March 1985 gets month 53 and the head 855305.
    const int year = random.between(1930, 2019);
    const int month = random.between(1, 12) + (female ? 50 : 0);
    const int day = random.between(1, 28);
    char head[16];
    std::snprintf(head, sizeof head, "%02d%02d%02d", year % 100, month, day);
    // Before 1954 the three-digit tail is any number, with no check of divisibility.
    if (year < 1954) {
        char tail[8];
        std::snprintf(tail, sizeof tail, "%03d", random.below(1000));
        return std::string(head) + tail;
    }
    // Draws four-digit tails until head·10000 + tail divides by 11, which about one draw in eleven
    // does. Example: head 850101 gives 8501010000, which leaves 10 on division by 11. A drawn tail
    // of 0001 is therefore accepted, since 8501010001 = 11 · 772819091.
    while (true) {
        const int suffix = random.below(10000);
        const long long number = std::atoll(head) * 10000 + suffix;
        if (number % 11 == 0) {
            char tail[8];
            std::snprintf(tail, sizeof tail, "%04d", suffix);
            return std::string(head) + tail;
        }
    }
}

// Every patient draws sex, surname, first name, title, birth number and laboratories in this order
// from one generator. Adding or moving a draw changes every later patient, and with them every
// generated file.
std::vector<Patient> makePatients(int count)
{
    // Fixed seed, and count does not affect the draws, so makePatients(n) returns the first n
    // patients of one sequence. A larger count only adds patients after the same first ones.
    Random random(20240521);
    std::vector<Patient> patients;
    patients.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Patient p;
        // 52 patients in 100 are women.
        const bool female = random.chance(52);
        const Surname& surname = random.pick(surnames);
        p.surname = female ? surname.female : surname.male;
        p.firstName = female ? random.pick(femaleNames) : random.pick(maleNames);
        if (random.chance(12))
            p.title = random.pick(titles);
        p.birthNumber = birthNumber(random, female);
        // Two to four different laboratories. An index already in the list is simply drawn again;
        // with ten senders the loop always finds enough.
        const int used = random.between(2, 4);
        while (int(p.senders.size()) < used) {
            const int s = random.below(int(senders.size()));
            if (std::find(p.senders.begin(), p.senders.end(), s) == p.senders.end())
                p.senders.push_back(s);
        }
        patients.push_back(std::move(p));
    }
    return patients;
}

struct DateTime {
    int year, month, day, hour, minute, second;
};

// Years 2021 to 2023, days only up to 28, hours 6 to 18, so every date is valid without calendar
// checks.
DateTime randomDate(Random& random)
{
    return {random.between(2021, 2023), random.between(1, 12), random.between(1, 28),
            random.between(6, 18),      random.below(60),      random.below(60)};
}

// ISO form, for example 2022-09-22T08:00:00, used for the DASTA date attributes.
std::string isoDate(const DateTime& d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day,
                  d.hour, d.minute, d.second);
    return text;
}

// DDMMYYYYhhmm, the line format's date
std::string lineDate(const DateTime& d)
{
    // For example, 22 September 2022 at 08:00 gives 220920220800.
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%04d%02d%02d", d.day, d.month, d.year, d.hour,
                  d.minute);
    return text;
}

// A value around the reference range, now and then outside it.
std::string value(Random& random, const Component& c)
{
    // x spans lower − span/4 to upper + span/4 in 10001 steps, so about a sixth of the draws fall
    // below the range and a sixth above it. Negative values are printed as 0. Example: Glukóza
    // 3.9–5.6 gives 3.475 to 6.025, printed with one decimal.
    const double span = c.upper - c.lower;
    const double x = c.lower - 0.25 * span + 1.5 * span * double(random.below(10001)) / 10000.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", c.decimals, std::max(x, 0.0));
    return text;
}

// Formats a reference limit with the item's own number of decimals.
std::string limit(double x, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, x);
    return text;
}

// A column of the line format: cut or filled with blanks to `width` characters.
std::string column(const std::string& text, int width)
{
    std::string result;
    int length = 0;
    for (const char c : text) {
        // A byte starts a character unless it is a UTF-8 continuation byte (10xxxxxx), so width
        // counts characters, not bytes. µmol/l is 7 bytes but 6 columns, and gets 2 blanks at
        // width 8.
        const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // Text is cut only where a new character would start, so the continuation bytes of the
        // last kept letter are always kept with it.
        if (starts && length == width)
            break;
        length += starts;
        result += c;
    }
    // Pads with blanks to exactly width characters; text that already fills the width gets none.
    return result + std::string(std::size_t(width - length), ' ');
}

// The line format's code pages have no µ: older systems write "u".
std::string withoutMicro(std::string text)
{
    const std::string micro = "µ";
    // Searches again from the start after each replacement, until no µ is left.
    for (std::size_t at; (at = text.find(micro)) != std::string::npos;)
        text.replace(at, micro.size(), "u");
    return text;
}

// One DASTA file: one laboratory, one patient, one report of 20 results; now and then a text
// report after it.
std::string dastaFile(Random& random, const Patient& patient, int sequence, bool windows1250)
{
    // The laboratory is drawn from the patient's own two to four senders, so one patient's files
    // come from those alone.
    const Sender& s = senders[std::size_t(
        patient.senders[std::size_t(random.below(int(patient.senders.size())))])];
    const DateTime taken = randomDate(random);
    DateTime sent = taken;
    // Sent two hours after taking, capped at 23 so the day never changes; the minutes stay as
    // taken.
    sent.hour = std::min(sent.hour + 2, 23);

    std::string x;
    x.reserve(6000);
    x += "<?xml version=\"1.0\" encoding=\"";
    x += windows1250 ? "windows-1250" : "UTF-8";
    x += "\"?>\n";
    x += "<dasta xmlns=\"urn:cz-mzcr:ns:dasta:ds4:ds_dasta\" id_soubor=\"";
    // id_soubor is the sender type followed by the sequence number, for example LB42.
    x += std::string(s.type) + std::to_string(sequence);
    x += "\" verze_ds=\"04.06.08\" ur=\"E\" typ_odesm=\"";
    x += s.type;
    x += "\" ozn_soub=\"";
    x += s.label;
    x += "\" potvrzeni=\"0\" dat_vb=\"" + isoDate(sent) + "\">\n";
    // Laboratory systems differ: some indent every element and add the national item code
    // and their address, others write one line per result.
    const bool indented = s.indented;
    // For non-indented senders nl and indent are empty, so each result's elements run together on
    // one line.
    const char* nl = indented ? "\n" : "";
    auto indent = [indented](int level) {
        return indented ? std::string(2 * level, ' ') : "";
    };
    x += "  <is ico=\"" + std::string(s.ico) + "\" pcz=\"000\">\n";
    x += "    <a typ=\"F\">" + std::string(nl);
    x += indent(3) + "<jmeno>" + s.name + "</jmeno>" + nl;
    if (indented) {
        x += indent(3) + "<adr><ulice>" + s.street + "</ulice><psc>" + s.postCode +
             "</psc><mesto>" + s.town + "</mesto><stat>CZ</stat></adr>\n";
        x += indent(2);
    }
    x += "</a>\n";
    // id_pac is the first six digits of the birth number, its date part.
    x += "    <ip id_pac=\"" + patient.birthNumber.substr(0, 6) + "\">\n";
    x += "      <rodcis>" + patient.birthNumber + "</rodcis>\n";
    x += "      <jmeno>" + patient.firstName + "</jmeno>\n";
    x += "      <prijmeni>" + patient.surname + "</prijmeni>\n";
    if (!patient.title.empty())
        x += "      <titul_pred>" + patient.title + "</titul_pred>\n";
    x += "      <v dat_vb=\"" + isoDate(taken) + "\">\n";
    // Twenty items in a row from a random start, wrapping round: a start of 35 gives items 35 to
    // 39, then 0 to 14. No file names an item twice.
    const int first = random.below(int(components.size()));
    for (int r = 0; r < 20; ++r) {
        const Component& c = components[std::size_t(first + r) % components.size()];
        x += indent(4);
        // Indented senders add the item's national code as klic_nclp; the others write a bare vr.
        x += indented ? "<vr klic_nclp=\"" + std::string(c.nclp) + "\">\n" : std::string("<vr>");
        x += indent(5) + "<nazvy komponenta=\"" + c.name + "\" jednotka=\"" + c.unit +
             "\" system=\"" + c.system + "\"/>" + nl;
        x += indent(5) + "<vrn><hodnota>" + value(random, c) + "</hodnota>";
        // About 15 results in 100 carry no reference limits.
        if (!random.chance(15)) {
            x += "<interpret_g_s><s4>" + limit(c.lower, c.decimals) + "</s4><s5>" +
                 limit(c.upper, c.decimals) + "</s5></interpret_g_s>";
        }
        x += "</vrn>" + std::string(nl);
        // About 8 results in 100 carry a comment.
        if (random.chance(8)) {
            x += indent(5) + "<vrx><hodnota_nt>" + random.pick(resultComments) +
                 "</hodnota_nt></vrx>" + nl;
        }
        x += indent(4) + "</vr>\n";
    }
    x += "      </v>\n";
    // One file in five gets a text report, dated with the sent time; its lines are joined by
    // newlines inside ptext.
    if (random.chance(20)) {
        x += "      <z dat_ab=\"" + isoDate(sent) + "\">\n        <ptext>";
        const int lines = random.between(2, 5);
        for (int l = 0; l < lines; ++l) {
            if (l > 0)
                x += '\n';
            x += random.pick(reportLines);
        }
        x += "</ptext>\n      </z>\n";
    }
    x += "    </ip>\n  </is>\n</dasta>\n";
    return x;
}

// One line-format file (UTF-8 here, written as Windows-1250): one laboratory, one patient,
// a report of 20 results, now and then with text lines, and now and then a text report.
std::string lineFile(Random& random, const Patient& patient)
{
    // Unlike dastaFile, this always uses the patient's first laboratory.
    const Sender& s = senders[std::size_t(patient.senders[0])];
    const DateTime taken = randomDate(random);
    std::string t;
    t.reserve(4000);
    // Every line ends in CR LF.
    auto line = [&t](const std::string& text) {
        t += text;
        t += "\r\n";
    };
    // Each block opens with an @-tag line and ends with a line holding only @.
    line("@PM");
    line("DS 4.00");
    line(std::string(" ") + s.type + s.label);
    line("@");
    line("@IS");
    line("@A");
    line(s.ico);
    line(s.name);
    line("@");
    line("@");
    line("@IP");
    line(patient.birthNumber);
    line(patient.firstName);
    line(patient.surname);
    if (!patient.title.empty())
        line(patient.title);
    line("@");
    const int first = random.below(int(components.size()));
    // The same wrapping run of 20 items as in dastaFile.
    for (int r = 0; r < 20; ++r) {
        const Component& c = components[std::size_t(first + r) % components.size()];
        line("@VR");
        line(lineDate(taken));
        line(value(random, c));
        line("G");
        // The lower limit padded to 8 columns, then the upper: Vápník gives 2.15, four blanks,
        // 2.55.
        line(column(limit(c.lower, c.decimals), 8) + limit(c.upper, c.decimals));
        // System in 8 columns, name in 24, then the unit with u for µ. Kreatinin gives S, seven
        // blanks, Kreatinin, fifteen blanks, umol/l.
        line(column(c.system, 8) + column(c.name, 24) + withoutMicro(c.unit));
        if (random.chance(8)) {
            line("@T");
            line(random.pick(resultComments));
            line("@");
        }
        line("@");
    }
    // A text report in one file of four, dated with the taking date.
    if (random.chance(25)) {
        line("@Z");
        line("01");
        line(lineDate(taken));
        line("@T");
        const int lines = random.between(2, 5);
        for (int l = 0; l < lines; ++l)
            line(random.pick(reportLines));
        line("@");
        line("@");
    }
    return t;
}

// Any existing file is truncated. A failed open, a short write or a failed flush throws with the
// path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The generated text is UTF-8 held in std::string; it goes through QString to the platform's
// Windows-1250 encoder.
QByteArray asWindows1250(const std::string& utf8)
{
    return Platform::toWindows1250(QString::fromStdString(utf8));
}

// patientCount is at least 1, because main clamps it, so drawing a patient index cannot divide by
// zero. --xml and --lines may be 0.
int generate(const QString& directory, int xmlFiles, int lineFiles, int patientCount)
{
    if (!QDir().mkpath(directory))
        throw std::runtime_error("cannot create " + directory.toStdString());
    const std::vector<Patient> patients = makePatients(patientCount);
    // Both loops share this generator, so changing --xml changes which patients and values the
    // line-format files get. The patients themselves come from their own seed and do not change.
    Random random(7);
    qint64 bytes = 0;
    for (int i = 0; i < xmlFiles; ++i) {
        // Patients are drawn freely, so one may get many files and another none.
        const Patient& patient = patients[std::size_t(random.below(patientCount))];
        // One file in five declares windows-1250, as older laboratory systems write.
        const bool cp1250 = random.chance(20);
        const std::string document = dastaFile(random, patient, i + 1, cp1250);
        const QByteArray out =
            cp1250 ? asWindows1250(document) : QByteArray::fromStdString(document);
        // Named dasta00001.xml onward; past 99999 the numbers take six digits.
        writeFile(directory + QStringLiteral("/dasta%1.xml").arg(i + 1, 5, 10, QLatin1Char('0')),
                  out);
        // Counts the encoded bytes, so a Windows-1250 file counts fewer bytes than its UTF-8 text.
        bytes += out.size();
    }
    for (int i = 0; i < lineFiles; ++i) {
        const Patient& patient = patients[std::size_t(random.below(patientCount))];
        // Line-format files are always encoded to Windows-1250 and named line00001.11n onward.
        const QByteArray out = asWindows1250(lineFile(random, patient));
        writeFile(directory + QStringLiteral("/line%1.11n").arg(i + 1, 5, 10, QLatin1Char('0')),
                  out);
        bytes += out.size();
    }
    std::printf("generated %d DASTA and %d line-format files, %.1f MB, %d patients, in %s\n",
                xmlFiles, lineFiles, double(bytes) / 1e6, patientCount,
                qPrintable(QDir::toNativeSeparators(directory)));
    return 0;
}

// Every patient once, in a file of their own.
int generateOnePerPatient(const QString& directory, int patientCount)
{
    if (!QDir().mkpath(directory))
        throw std::runtime_error("cannot create " + directory.toStdString());
    const std::vector<Patient> patients = makePatients(patientCount);
    // Seed 11 draws each file's laboratory and results.
    Random random(11);
    for (int i = 0; i < patientCount; ++i) {
        // The sequence i + 1 gives every file its own id_soubor. Every file is UTF-8, one per
        // patient in order.
        const std::string document = dastaFile(random, patients[std::size_t(i)], i + 1, false);
        writeFile(directory + QStringLiteral("/patient%1.xml").arg(i + 1, 5, 10, QLatin1Char('0')),
                  QByteArray::fromStdString(document));
    }
    std::printf("generated %d DASTA files, one for each patient, in %s\n", patientCount,
                qPrintable(QDir::toNativeSeparators(directory)));
    return 0;
}

// ---- Hostile files ----------------------------------------------------------------------

// A file whose name may hold any bytes, not only UTF-8.
void writeRawFile(const QString& directory, const QByteArray& name, const QByteArray& content)
{
    // The name is joined as raw bytes and opened with POSIX open, so it never passes through
    // QString and may hold bytes that are not UTF-8. An existing file is overwritten.
    const QByteArray path = QFile::encodeName(directory) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
    const bool written =
        ::write(fd, content.constData(), std::size_t(content.size())) == ssize_t(content.size());
    ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write " + path.toStdString());
}

// One DASTA result file around `results` (UTF-8 unless `declaration` says otherwise).
QByteArray dastaAround(const QByteArray& results, const QByteArray& declaration = {})
{
    // The default declaration is exactly 39 bytes long, which the laughs file relies on when it
    // cuts it off. All hostile DASTA files share this one sender and this one patient.
    return (declaration.isEmpty() ? QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
                                  : declaration) +
           "<dasta typ_odesm=\"LB\" ozn_soub=\"00666\"><is><a><jmeno>OKB</jmeno></a><ip>"
           "<rodcis>6001012222</rodcis><jmeno>Petr</jmeno><prijmeni>Hostile</prijmeni>"
           "<v dat_vb=\"2022-09-22T08:00:00\">" +
           results + "</v></ip></is></dasta>\n";
}

// component and value are inserted as given, without escaping, so the hostile files can put raw
// markup and control bytes into them.
QByteArray result(const QByteArray& component, const QByteArray& value)
{
    return "<vr><nazvy komponenta=\"" + component +
           "\" jednotka=\"g/l\" system=\"S\"/><vrn>"
           "<hodnota>" +
           value + "</hodnota></vrn></vr>";
}

// Each file goes through writeRawFile. bytes totals the contents written, names not included, for
// the summary line.
int hostile(const QString& directory)
{
    QDir().mkpath(directory);
    qint64 bytes = 0;
    const auto write = [&](const QByteArray& name, const QByteArray& content) {
        writeRawFile(directory, name, content);
        bytes += content.size();
    };

    // Entities of ten levels, each referring ten times to the one below, and the top one
    // referred to thousands of times: a 160 KB file that expands to gigabytes.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE dasta [\n<!ENTITY l0 \"lol\">\n";
    // Growth: l1 expands to 30 bytes, l2 to 300, and l10 to 3·10^10 bytes, so each &l10; reference
    // stands for 30 GB.
    for (int level = 1; level <= 10; ++level) {
        laughs += "<!ENTITY l" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&l" + QByteArray::number(level - 1) + ';';
        laughs += "\">\n";
    }
    laughs += "]>\n";
    QByteArray references;
    // Stops at exactly 160000 bytes: 32000 references of five bytes each.
    while (references.size() < 160000)
        references += "&l10;";
    // sliced(39) drops dastaAround's default declaration, so the file has only this one's
    // declaration and DOCTYPE before the root.
    write("laughs.xml", laughs + dastaAround(result("Laughs", references)).sliced(39));

    // Faults of well-formedness everywhere, results after each.
    QByteArray faults;
    // Each of the 2000 rounds holds a bare & and <, an undeclared entity, a control byte, a
    // repeated attribute followed by an unmatched </x>, and a wrong end tag inside a value. The
    // string is split after \x01 so that the escape takes no further hex digits.
    for (int i = 0; i < 2000; ++i) {
        faults += result("A & B", "<0.5") +
                  result("C&nbsp;D", "1\x01"
                                     "2") +
                  "<vr><nazvy komponenta=\"E\" komponenta=\"F\"/></vr></x>" +
                  result("G", "3</hodnot>");
    }
    write("faults.xml", dastaAround(faults));

    // Stray end tags that close the root early, thousands of times.
    QByteArray stray;
    // Each of the 20000 copies closes two elements that were never opened, then gives a result.
    for (int i = 0; i < 20000; ++i)
        stray += "</a></b><vr><nazvy komponenta=\"S\"/></vr>";
    write("stray.xml", dastaAround(stray));

    // Nesting far deeper than any DASTA file.
    write("deep.xml",
          dastaAround(QByteArray(100000 * 4, 'x').replace("xxxx", "<vr>") + result("Deep", "1")));

    // Windows-1250 bytes iconv has no mapping for, declared and under an unknown label.
    const QByteArray undefined = "\x81\x83\x88\x90\x98";
    // The same bytes appear both in the component name and as the value.
    write("undefined1250.xml", dastaAround(result("K" + undefined, undefined),
                                           "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"));
    write("kamenicky.xml",
          dastaAround(result("K\xE8", "1"), "<?xml version=\"1.0\" encoding=\"Kamenicky\"?>\n"));

    // One text of 50 MB, one attribute of 9 MB, one line of 50 MB.
    write("bigtext.xml", dastaAround(result("Big", QByteArray(50000000, '7'))));
    write("bigattribute.xml", dastaAround(result(QByteArray(9000000, 'k'), "1")));
    // Line format with a result value of 50 MB on one line, after the date 220920220800.
    write("bigline.11n", "@IP\r\n6001012222\r\nPETR\r\nLONG\r\n\r\n@\r\n@VR\r\n220920220800\r\n" +
                             QByteArray(50000000, '7') + "\r\n\r\n\r\n@\r\n");

    // Names in Latin-2 bytes.
    write("\xC8"
          "ern\xFD.xml",
          dastaAround(result("Latin2", "1")));

    std::printf("wrote the hostile files, %.1f MB, into %s\n", double(bytes) / 1e6,
                qPrintable(QDir::toNativeSeparators(directory)));
    return 0;
}

// ---- Repeated sender blocks ------------------------------------------------------------

// A line-format file: a sender name of `nameLength` bytes, then 500 empty sender blocks, then
// one patient. Each block once appended the whole name to the reader's sender line again.
QByteArray repeatedSenders(qsizetype nameLength)
{
    // Line ends here are LF only. Sizes: a name of 20000 bytes, plus 500 blocks of 6 bytes, plus
    // 68 bytes of header and patient, make a 23068-byte file; a name of 997000 bytes makes a file
    // of 1000068 bytes.
    return "@PM\nDS 4.00\n LB12345\n@\n@A\n00064173\n" + QByteArray(nameLength, 'N') + "\n@\n" +
           QByteArray("@IS\n@\n").repeated(500) + "@IP\n6001012222\nPETR\nSENDERS\n@\n";
}

// One directory a size (23 KB, 1 MB), so that each is loaded in a process of its own.
int repeatedSenderFiles(const QString& directory)
{
    // Each pair is a subdirectory name and the sender name length written there.
    constexpr std::pair<const char*, qsizetype> shapes[] = {{"23k", 20000}, {"1m", 997000}};
    for (const auto& [name, nameLength] : shapes) {
        const QString shapeDirectory = directory + QLatin1Char('/') + QLatin1StringView(name);
        QDir().mkpath(shapeDirectory);
        writeRawFile(shapeDirectory, "senders.11n", repeatedSenders(nameLength));
    }
    std::printf("wrote the files of repeated sender blocks into %s\n",
                qPrintable(QDir::toNativeSeparators(directory)));
    return 0;
}

// ---- Measuring ---------------------------------------------------------------------------

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// User and system time of this process: on a busy machine the wall clock also counts the
// time other processes had the processor.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto toSeconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// Counts the node itself and everything below it, recursively.
std::size_t countNodes(const Viewer::TreeNode& node)
{
    std::size_t n = 1;
    for (const auto& child : node.children())
        n += countNodes(*child);
    return n;
}

int load(const QString& directory, int runs)
{
    int xmlFiles = 0;
    int lineFiles = 0;
    qint64 bytes = 0;
    // Not recursive: only files directly in the directory are counted.
    QDirIterator it(directory, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        // Lower-cased first, so DATA.XML and x.11N count too. Files with other endings are left
        // out of files and bytes.
        const QString name = it.fileName().toLower();
        if (name.endsWith(QLatin1StringView(".xml")))
            ++xmlFiles;
        else if (name.endsWith(QLatin1StringView(".11n")))
            ++lineFiles;
        else
            continue;
        bytes += it.fileInfo().size();
    }
    if (xmlFiles + lineFiles == 0)
        throw std::runtime_error("no .xml or .11n files in " + directory.toStdString());
    const int files = xmlFiles + lineFiles;

    // A fresh tree and reader each run, as a newly opened viewer window has; the previous
    // run's tree is freed before the timing, so that only one tree is ever held.
    double loadBest = 1e300;
    double loadCpuBest = 1e300;
    std::unique_ptr<Viewer::PatientTree> loaded;
    // Wall and CPU minima are kept separately, so the two best figures may come from different
    // runs.
    for (int run = 0; run < runs; ++run) {
        loaded.reset();
        auto fresh = std::make_unique<Viewer::PatientTree>();
        Viewer::TViewerReader reader(*fresh);
        const double cpuStart = cpuSeconds();
        const Clock::time_point start = Clock::now();
        reader.LoadFiles(directory, Settings::CpWindows1250);
        loadBest = std::min(loadBest, seconds(Clock::now() - start));
        loadCpuBest = std::min(loadCpuBest, cpuSeconds() - cpuStart);
        // The last run's tree is kept for counting and rendering below.
        loaded = std::move(fresh);
    }
    const Viewer::PatientTree& tree = *loaded;

    // A patient's children count as senders and their children as reports. nodes counts every
    // level under each patient, the patient included.
    std::size_t senderCount = 0;
    std::size_t reportCount = 0;
    std::size_t nodeCount = 0;
    for (const auto& patient : tree.patients()) {
        nodeCount += countNodes(*patient);
        senderCount += patient->children().size();
        for (const auto& sender : patient->children())
            reportCount += sender->children().size();
    }
    const std::size_t patientCount = tree.patients().size();

    // Each patient as the window shows it on selection: RenderPatient into a fresh
    // transcript.
    const Viewer::RenderOptions options;
    double renderBest = 1e300;
    double renderCpuBest = 1e300;
    qint64 rendered = 0;
    std::size_t pieces = 0;
    // Every run renders all patients into new transcripts; rendered and pieces are taken from the
    // last run.
    for (int run = 0; run < runs; ++run) {
        qint64 total = 0;
        std::size_t count = 0;
        const double cpuStart = cpuSeconds();
        const Clock::time_point start = Clock::now();
        for (const auto& patient : tree.patients()) {
            Viewer::Transcript transcript;
            Viewer::RenderPatient(transcript, *patient, options);
            for (const Viewer::StyledPiece& piece : transcript)
                total += piece.text.size();
            count += transcript.size();
        }
        renderBest = std::min(renderBest, seconds(Clock::now() - start));
        renderCpuBest = std::min(renderCpuBest, cpuSeconds() - cpuStart);
        rendered = total;
        pieces = count;
    }

    // MB here means 10^6 bytes. The rates divide by the best load time.
    const double mb = double(bytes) / 1e6;
    std::printf("input          %d files (%d DASTA, %d line-format), %.1f MB\n", files, xmlFiles,
                lineFiles, mb);
    std::printf("load           %.3f s (best of %d)   %.0f files/s   %.1f MB/s   CPU %.3f s\n",
                loadBest, runs, files / loadBest, mb / loadBest, loadCpuBest);
    std::printf("tree           %zu patients, %zu senders, %zu reports, %zu nodes\n", patientCount,
                senderCount, reportCount, nodeCount);
    std::printf("render         %.3f s (best of %d)   %zu patients, %zu pieces, %.1f MB, "
                "%.1f MB/s   CPU %.3f s\n",
                renderBest, runs, patientCount, pieces, double(rendered) / 1e6,
                double(rendered) / 1e6 / renderBest, renderCpuBest);
    // ru_maxrss is in kibibytes on Linux, hence the division by 1024 for MB. It is the peak over
    // the whole process, every run included.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("memory         %.1f MB at most (resident)\n", double(usage.ru_maxrss) / 1024);
    // The figures line is printed by two printf calls with no newline between them, so scripts
    // read it as one line.
    std::printf("figures max_rss_mb=%.1f ", double(usage.ru_maxrss) / 1024);
    std::printf("files=%d xml_files=%d line_files=%d bytes=%lld load_s=%.4f "
                "load_cpu_s=%.4f files_per_s=%.0f mb_per_s=%.2f patients=%zu senders=%zu "
                "reports=%zu nodes=%zu render_s=%.4f render_cpu_s=%.4f render_bytes=%lld "
                "render_pieces=%zu\n",
                files, xmlFiles, lineFiles, static_cast<long long>(bytes), loadBest, loadCpuBest,
                files / loadBest, mb / loadBest, patientCount, senderCount, reportCount, nodeCount,
                renderBest, renderCpuBest, static_cast<long long>(rendered), pieces);
    return 0;
}

// One patient's trend over `reports` reports, each file one report of 20 results.
int trend(const QString& directory, int reports, int runs)
{
    // trendNNNNN.xml files from earlier runs are overwritten. Files numbered above reports from a
    // run with more reports stay in the directory and are loaded too.
    if (!QDir().mkpath(directory))
        throw std::runtime_error("cannot create " + directory.toStdString());
    // The first patient makePatients draws, the same one that heads the list in generate and in
    // patients.
    const Patient patient = makePatients(1).front();
    // Same seed and same first patient as the patients command, so trend00001.xml has the same
    // content as that command's patient00001.xml.
    Random random(11);
    for (int i = 0; i < reports; ++i) {
        writeFile(directory + QStringLiteral("/trend%1.xml").arg(i + 1, 5, 10, QLatin1Char('0')),
                  QByteArray::fromStdString(dastaFile(random, patient, i + 1, false)));
    }
    Viewer::PatientTree tree;
    Viewer::TViewerReader reader(tree);
    reader.LoadFiles(directory, Settings::CpWindows1250);
    // Every file names the same patient, so a tree of any other size throws.
    if (tree.patients().size() != 1)
        throw std::runtime_error("the trend files name more than one patient");
    const Viewer::TreeNode& node = *tree.patients().front();

    double buildBest = 1e300;
    double buildCpuBest = 1e300;
    double tableBest = 1e300;
    Viewer::Trend built;
    qsizetype tableBytes = 0;
    // Each run rebuilds the trend from the node. The text table is timed apart from it, from the
    // trend just built.
    for (int run = 0; run < runs; ++run) {
        const double cpuStart = cpuSeconds();
        const Clock::time_point start = Clock::now();
        built = Viewer::BuildTrend(node);
        buildBest = std::min(buildBest, seconds(Clock::now() - start));
        buildCpuBest = std::min(buildCpuBest, cpuSeconds() - cpuStart);
        const Clock::time_point tableStart = Clock::now();
        tableBytes = Viewer::trendTableText(built).size();
        tableBest = std::min(tableBest, seconds(Clock::now() - tableStart));
    }
    // values counts only filled cells; an empty optional means that report has no value for the
    // row.
    std::size_t cells = 0;
    for (const Viewer::TrendRow& row : built.rows)
        cells += std::size_t(std::count_if(row.cells.begin(), row.cells.end(),
                                           [](const auto& cell) { return cell.has_value(); }));
    std::printf("trend          %zu reports, %zu rows, %zu values\n", built.reports.size(),
                built.rows.size(), cells);
    std::printf("build          %.2f ms (best of %d)   CPU %.2f ms\n", buildBest * 1e3, runs,
                buildCpuBest * 1e3);
    std::printf("text table     %.2f ms (best of %d)   %.1f KB\n", tableBest * 1e3, runs,
                double(tableBytes) / 1e3);
    std::printf("figures reports=%zu rows=%zu values=%zu build_ms=%.3f build_cpu_ms=%.3f "
                "table_ms=%.3f\n",
                built.reports.size(), built.rows.size(), cells, buildBest * 1e3, buildCpuBest * 1e3,
                tableBest * 1e3);
    return 0;
}

// The value after `option` in the arguments, or `fallback`.
int intOption(const QStringList& args, const QString& option, int fallback)
{
    // Looks only at the first occurrence of the option. A missing, non-numeric or negative value
    // throws. 0 passes here; main raises it to 1 where it clamps, so --runs 0 gives one run, while
    // --xml 0 writes no DASTA files.
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return fallback;
    bool ok = false;
    const int n = at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
    if (!ok || n < 0)
        throw std::runtime_error(option.toStdString() + " needs a number");
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Needs at least a command and a directory; any other arguments are options found by name.
    if (args.size() < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        const QString command = args.at(1);
        const QString directory = args.at(2);
        if (command == QLatin1StringView("generate")) {
            return generate(directory, intOption(args, QStringLiteral("--xml"), 20000),
                            intOption(args, QStringLiteral("--lines"), 2000),
                            std::max(1, intOption(args, QStringLiteral("--patients"), 2000)));
        }
        if (command == QLatin1StringView("patients")) {
            return generateOnePerPatient(
                directory, std::max(1, intOption(args, QStringLiteral("--patients"), 20000)));
        }
        if (command == QLatin1StringView("hostile"))
            return hostile(directory);
        if (command == QLatin1StringView("senders"))
            return repeatedSenderFiles(directory);
        // runs is clamped to at least 1, so the best-of minima are always set by a real run.
        if (command == QLatin1StringView("load"))
            return load(directory, std::max(1, intOption(args, QStringLiteral("--runs"), 3)));
        if (command == QLatin1StringView("trend")) {
            return trend(directory, std::max(1, intOption(args, QStringLiteral("--reports"), 500)),
                         std::max(1, intOption(args, QStringLiteral("--runs"), 3)));
        }
        std::fputs(usage, stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumomail-viewerbench: %s\n", e.what());
        return 1;
    }
}
