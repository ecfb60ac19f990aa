// DastaSteps: what the viewer's reader does with one DASTA file, as a compact list of steps
// made while libxml2 parses the file, so that the parse can run on another thread than the
// one that applies the steps to the tree. DastaParser makes them.
//
// A step is the start or end of an element the reader acts on, with the attributes it takes,
// or the text of an element it takes, named by what the text is. Every other part of the
// document is left out. Values are Windows-1250, as the scanner gives them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace Viewer {

class TXmlScanner;

enum class DastaStep : unsigned char {
    // Start tags, with the attributes named
    FileStart,       // <dasta typ_odesm ozn_soub>
    PatientStart,    // <ip>
    ReportStart,     // <v dat_vb>
    TextReportStart, // <z dat_ab>
    ResultStart,     // <vr>
    ResultNames,     // <nazvy jednotka komponenta system>
    ResultTextStart, // <vrx> and <vrr>: a result with text lines
    ReportTextStart, // <ptext>
    SenderStart,     // <is>
    // End tags
    ResultEnd,     // </vr>
    TextReportEnd, // </z>
    // Texts
    BirthNumber,    // ip/rodcis
    FirstName,      // ip/jmeno
    Surname,        // ip/prijmeni
    Title,          // ip/titul_pred
    Component,      // vr/nazev_lclp
    Value,          // vrn/hodnota
    LowerLimit,     // s4
    UpperLimit,     // s5
    ResultTextLine, // vrx/hodnota_nt
    ReportText,     // ptext
    SenderName,     // a/jmeno
};

// The number of values a step carries.
[[nodiscard]] constexpr int valueCount(DastaStep step)
{
    switch (step) {
    case DastaStep::FileStart:
        return 2;
    case DastaStep::ResultNames:
        return 3;
    case DastaStep::PatientStart:
    case DastaStep::ResultStart:
    case DastaStep::ResultTextStart:
    case DastaStep::ReportTextStart:
    case DastaStep::SenderStart:
    case DastaStep::ResultEnd:
    case DastaStep::TextReportEnd:
        return 0;
    default:
        return 1; // a report's date, or a text
    }
}

// The steps of one file in one byte buffer: each step's code, then each of its values as its
// length and its bytes (a value is at most MaxValueLength). The buffer is kept from file to
// file.
class DastaSteps {
public:
    static constexpr int MaxValues = 3;
    using Values = std::array<QByteArrayView, MaxValues>;

    // Empties the list for the next file; the buffer of a file with many steps is let go.
    void clear();
    // `values` holds valueCount(step) values.
    void add(DastaStep step, std::span<const QByteArrayView> values = {});
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }
    // The bytes the steps take.
    [[nodiscard]] std::size_t size() const { return m_size; }

    // Calls apply(step, values) for each step in order; the values are valid during the call.
    template <typename Apply> void forEach(Apply&& apply) const
    {
        const char* at = m_bytes.get();
        const char* const end = at + m_size;
        Values values;
        while (at != end) {
            const auto step = DastaStep(*at++);
            for (int i = 0; i < valueCount(step); ++i) {
                std::uint32_t size = 0;
                std::memcpy(&size, at, sizeof size);
                at += sizeof size;
                if (size == nullValue) {
                    values[std::size_t(i)] = QByteArrayView();
                    continue;
                }
                values[std::size_t(i)] = QByteArrayView(at, qsizetype(size));
                at += size;
            }
            apply(step, values);
        }
    }

private:
    // The length written for a null value (an attribute the tag does not have), which stays
    // null; an empty one is empty.
    static constexpr std::uint32_t nullValue = 0xFFFFFFFF;

    // Grown by hand: a QByteArray's or a vector's resizing costs more than a short step.
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Parses DASTA files into steps, with one scanner (and one libxml2 parser) for all of them:
// one object per thread.
class DastaParser {
public:
    DastaParser();
    ~DastaParser();
    DastaParser(const DastaParser&) = delete;
    DastaParser& operator=(const DastaParser&) = delete;

    // The steps of the file `encodedName` (a path as the file system has it) into `steps`,
    // replacing what they held. A file that cannot be read has none; one with a fault has
    // those of its parts before the fault.
    void parseFile(const QByteArray& encodedName, DastaSteps& steps);

    // Readies libxml2 for parsers on several threads: called once on one thread before
    // they start.
    static void prepareForThreads();

private:
    // Made at the first file and kept with the names it has converted.
    std::unique_ptr<TXmlScanner> m_scanner;
};

} // namespace Viewer
