#include "cli/printedrun.h"

#include "platform/windows1250.h"
#include "runs/runtexts.h"

namespace Cli {

namespace {

QString shown(const QByteArray& windows1250)
{
    QString text = Platform::fromWindows1250(windows1250);
    text.replace(QLatin1String("\r\r"), QLatin1String(": ")); // a message box's paragraph
    return text;
}

} // namespace

void PrintedRunEvents::printLine(const char* label, const QByteArray& text) const
{
    if (!text.isEmpty())
        m_context.print(QLatin1String(label) + shown(text));
}

void PrintedRunEvents::printStatus(const QByteArray& text)
{
    // The same text may come again in a row; print each change once.
    if (text == m_status)
        return;
    m_status = text;
    printLine("status: ", text);
}

void PrintedRunEvents::print(const Runs::RunEvent& event)
{
    namespace Texts = Runs::Texts;
    using Kind = Runs::RunEvent::Kind;
    // Without repetition the outcome of a run is told, as the window tells it; with
    // repetition only the status changes.
    const bool toldOutcome = !m_setup.Opakovat;
    switch (event.kind) {
    case Kind::Status:
        printStatus(event.text);
        break;
    case Kind::Error:
        printLine("error: ", event.text);
        break;
    case Kind::RunStarted:       // the printed run log goes on below the last run\'s
    case Kind::MailStatus:       // a line of the printed run log as well
    case Kind::Beep:             // no sound on the command line
    case Kind::ReceivingStarted: // the status line that follows says it
        break;
    case Kind::NothingToSend:
        if (toldOutcome) {
            printStatus(Texts::sendingFinished());
            printLine("error: ", Texts::nothingToSend());
        }
        break;
    case Kind::Received:
        if (event.count > 0) {
            printStatus(Texts::receivingFinished(event.count));
            if (toldOutcome) {
                printLine("", Texts::notice() + ' ' + Texts::receivingFinished(event.count));
                // The viewer of the window, on the command line.
                printLine("", "lumomail-cli view " + m_setup.AdrImp);
            }
        } else if (event.count == 0 && toldOutcome) {
            printLine("error: ", Texts::nothingDelivered());
            printStatus(Texts::receivingFinished());
        }
        break;
    case Kind::FileNotDeleted:
        printLine("error: ", Texts::cannotDelete(Platform::toWindows1250(event.file)));
        break;
    }
}

bool PrintedRunEvents::askToDeleteReceived(bool answerYes) const
{
    if (answerYes)
        return true;
    m_context.env.err.write((shown(Runs::Texts::warning()) + QLatin1Char(' ') +
                             shown(Runs::Texts::deleteReceivedQuestion()) +
                             QStringLiteral(" [a/N] "))
                                .toUtf8());
    const QByteArray answer = m_context.env.in.readLine(64).trimmed().toLower();
    return answer == "a" || answer == "ano" || answer == "y" || answer == "yes";
}

void PrintedRunEvents::printDeletedCount(int deleted) const
{
    printLine("", Runs::Texts::warningWithoutStop() + ' ' + Runs::Texts::deletedCount(deleted));
}

void PrintedRunLog::insertLine(int, const QByteArray& line)
{
    m_context.print(shown(line));
}

void MemoryMessagePane::insertLine(int index, const QByteArray& line)
{
    m_lines.insert(qBound(0, index, int(m_lines.size())), line);
    m_modified = true;
}

void MemoryMessagePane::setLines(const QByteArrayList& lines)
{
    m_lines = lines;
    m_modified = false;
}

void MemoryMessagePane::removeLinesFrom(int index)
{
    if (index < m_lines.size()) {
        m_lines.erase(m_lines.begin() + index, m_lines.end());
        m_modified = true;
    }
}

} // namespace Cli
