// TViewerReader: reads received files (DASTA XML, the line format ".11n") into the
// patient tree through one set of working fields.
//
// The fields are the viewer window's working state: one object lives as long as the window
// and its fields carry over from one block or element to the next, from file to file and
// from load to load. Nothing resets them as a whole; each is cleared only where a reader
// step says so. All texts are Windows-1250.
//
// Levels of the tree: patient (0), sender (1), report (2, "YYYYMMDDhhmm"), line records (3)
// of fields separated by "|":
//   result   P|component|value|unit|lower limit|upper limit|material
//   comment  PT|line       (after its result)
//   text     T|line        (a text report's lines)
//   plain    component|value|unit   (a text report without lines; not shown)
#pragma once

#include "viewer/dastasteps.h"
#include "viewer/patienttree.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace Viewer {

class LineFormatFile;
struct LineFormatBytes;

// A line-format file that cannot be opened or read. It ends the whole load; the nodes added
// so far stay, the patients are not sorted.
class InOutError : public std::runtime_error {
public:
    InOutError(const QString& fileName, const QString& reason);
    [[nodiscard]] const QString& fileName() const { return m_fileName; }
    [[nodiscard]] const QString& reason() const { return m_reason; }

private:
    QString m_fileName;
    QString m_reason;
};

class TViewerReader {
public:
    explicit TViewerReader(PatientTree& tree);
    ~TViewerReader();
    TViewerReader(const TViewerReader&) = delete;
    TViewerReader& operator=(const TViewerReader&) = delete;

    // Reads every ".xml" and ".11n" file of `directory` (extension in any letter case,
    // hidden entries too, sub-directories passed over) in name order, then sorts the patients
    // by their texts in the system locale, case-sensitively. Adds to the tree; never deletes.
    // Throws InOutError from a line-format file (the patients then stay unsorted).
    void LoadFiles(const QString& directory, std::uint8_t codePage);

    // LoadFiles without the sort. The path of a file is directory + "/" + name, also when
    // the directory already ends with "/".
    void ScanDirectory(const QString& directory, std::uint8_t codePage);

    // One DASTA file. A file that cannot be read adds nothing; one with a fault adds what its
    // parts before the fault add. Never throws for the file's sake.
    void ReadXmlFile(const QString& fileName);
    // The same for a path as the file system has it (any bytes, not only UTF-8).
    void ReadXmlFile(const QByteArray& encodedName);

    // One line-format file, each line converted from the code page FCodePage.
    // Throws InOutError when the file cannot be opened or read.
    void ReadTextFile(const QString& fileName);
    // The same for a path as the file system has it (any bytes, not only UTF-8).
    void ReadTextFile(const QByteArray& encodedName);

    // Deletes every node of the tree; FPatientNode, FSenderNode and FReportNode become none.
    // The other fields keep their values. Empty the tree only through this.
    void clearTree();

    [[nodiscard]] PatientTree& tree() const { return *m_tree; }

    // The working fields.
    QByteArray FReportDate;     // YYYYMMDDhhmm of the current report
    std::uint8_t FCodePage = 0; // code page of line-format files in this load; 7 to 255 read as 0
    QByteArray FUnit;
    QByteArray FFirstName;
    bool FHasText = false; // the current result or text report has lines in FTextLines
    QByteArray FComponent;
    QByteArray FSurname;
    QByteArray FBirthNumber;
    QByteArrayList FTextLines;
    QByteArray FTitle;
    TreeNode* FPatientNode = nullptr;
    TreeNode* FSenderNode = nullptr;
    TreeNode* FReportNode = nullptr;
    // What the sender node's text is made of (SenderTypeCaption). A line-format file's sender
    // blocks add to it up to MaxSenderLineLength.
    QByteArray FSenderLine;
    QByteArray FValue;
    QByteArray FSenderName;
    QByteArray FFileLabel;
    QByteArray FUpperLimit;
    QByteArray FLowerLimit;
    QByteArray FSenderType; // sender-type code of the current XML file
    QByteArray FMaterial;

private:
    // DASTA
    void applyDastaSteps(const DastaSteps& steps);
    void applyDastaStep(DastaStep step, const DastaSteps::Values& values);
    void openXmlReport(QByteArrayView date, bool alwaysAdd);

    // Line format
    // A file read ahead (readLineFormatAhead); `encodedName` is read in place when it was too
    // large for that.
    void readTextFileAhead(const LineFormatBytes& ahead, const QByteArray& encodedName);
    void readTextLines(LineFormatFile& file);
    void ReadTextBlock(const QByteArray& blockName);
    void textBlockEntered(const QByteArray& name);
    void textLine(const QByteArray& blockName, int number, const QByteArray& line);
    void textBlockEnded(const QByteArray& name);

    // Shared by both readers
    [[nodiscard]] QByteArray patientText() const;
    void openPatientAndSender();
    void addLine(QByteArray record);
    void addResultRecords();
    void closeTextReport();

    PatientTree* m_tree;
    // For single DASTA files: kept from file to file with the names its scanner has converted.
    DastaParser FDastaParser;
    DastaSteps FDastaSteps;
    LineFormatFile* FTextFile = nullptr; // only during ReadTextFile
};

// The text of a sender node: the name of the sender-type code (the line's first
// blank-separated field) in capitals, " - ", and the rest of the line (fields 2 to 1000).
// An unknown code has an empty name. "LB 12345 Nemocnice" gives "BIOCHEMIE - 12345 Nemocnice".
[[nodiscard]] QByteArray SenderTypeCaption(QByteArrayView senderLine);

// Windows-1250 text in capitals, the letters with diacritics included (č -> Č, ř -> Ř).
[[nodiscard]] QByteArray upperCase1250(QByteArrayView text);

} // namespace Viewer
