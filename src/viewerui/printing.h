// Printing of the viewer's rich text: on the platform's default printer without a dialog,
// or into a PDF file. A document is laid out with its own fonts, styles and colours over the
// printer's printable area, but at least 10 mm from every edge of the paper (no page
// numbers), one page after another until all of it is placed; each document of a print
// starts on a new page. A document of any length is printed whole: it is laid out in slices
// (Qt's layout coordinates reach only some 2,400 pages). A print that fails on the way is an
// error, never a short print reported as done.
#pragma once

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QString>
#include <QTextDocument>
#include <cstddef>
#include <functional>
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
// a caller passes its own), set to its printable area with margins of at least 10 mm. Throws
// PrintError when `defaultPrinter` is null: no printer is installed or none is the default.
[[nodiscard]] std::unique_ptr<QPrinter>
openDefaultPrinter(const QString& jobName,
                   const QPrinterInfo& defaultPrinter = QPrinterInfo::defaultPrinter());

// A printer writing the PDF file `fileName` (A4, margins of 10 mm) for `jobName`.
[[nodiscard]] std::unique_ptr<QPrinter> openPdfPrinter(const QString& fileName,
                                                       const QString& jobName);

// Begins `painter` on `printer`; throws PrintError when the file cannot be written or the
// printer cannot be used.
void beginPainting(QPainter& painter, QPrinter& printer);

// Prints the documents, in order, as one job on `printer`. The documents are not changed.
// Throws PrintError when the printer cannot be started, refuses a page or fails the job, or
// when a PDF file could not be written whole.
void printDocuments(QPrinter& printer, const std::vector<const QTextDocument*>& documents);

// The same for `count` documents made one at a time by `document(index)`, so that a print
// of many never holds them all.
void printDocuments(QPrinter& printer, std::size_t count,
                    const std::function<std::unique_ptr<QTextDocument>(std::size_t)>& document);

inline void printDocument(QPrinter& printer, const QTextDocument& document)
{
    printDocuments(printer, {&document});
}

} // namespace Viewer
