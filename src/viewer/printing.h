// Printing of the viewer's rich text: on the platform's default printer without a dialog,
// or into a PDF file. A document is laid out with its own fonts, styles and colours over the
// printer's whole printable area (no margins of our own, no page numbers), one page after
// another until all of it is placed; each document of a print starts on a new page.
#pragma once

#include <QPrinter>
#include <QPrinterInfo>
#include <QString>
#include <QTextDocument>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Viewer {

// The job names of the two prints of the viewer.
inline constexpr char16_t ResultsJobName[] = u"Tisk výsledků.";
inline constexpr char16_t PatientsJobName[] = u"Tisk pacientů";

// A print that could not be done. message() is a Czech sentence for the user.
class PrintError : public std::runtime_error {
public:
    explicit PrintError(const QString& message);
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

// What the user reads when the system has no printer.
[[nodiscard]] QString noPrinterMessage();

// A printer for the job `jobName` on `defaultPrinter` (the platform's default printer unless
// a caller passes its own), set to its whole printable area. Throws PrintError when
// `defaultPrinter` is null: no printer is installed or none is the default.
[[nodiscard]] std::unique_ptr<QPrinter>
openDefaultPrinter(const QString& jobName,
                   const QPrinterInfo& defaultPrinter = QPrinterInfo::defaultPrinter());

// A printer writing the PDF file `fileName` (A4, the whole page printable) for `jobName`.
[[nodiscard]] std::unique_ptr<QPrinter> openPdfPrinter(const QString& fileName,
                                                       const QString& jobName);

// Prints the documents, in order, as one job on `printer`. The documents are not changed.
// Throws PrintError when the printer cannot be started or fails the job.
void printDocuments(QPrinter& printer, const std::vector<const QTextDocument*>& documents);

inline void printDocument(QPrinter& printer, const QTextDocument& document)
{
    printDocuments(printer, {&document});
}

} // namespace Viewer
