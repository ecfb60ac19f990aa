// lumomail-cli convert: a line-format file's bytes into Windows-1250, as the viewer reads them.

#include "cli/commands.h"
#include "settings/lumomailsetup.h"
#include "viewer/codepages.h"

namespace Cli {

namespace {

constexpr char help[] =
    "Usage: lumomail-cli convert --codepage N\n"
    "\n"
    "Copies standard input to standard output, each byte converted from code page N into\n"
    "Windows-1250 as the viewer converts line-format files:\n"
    "  0 cp1250 (Windows-1250)   1 cpIso1     2 cpIso2 (ISO 8859-2)   3 cpKoi8cs\n"
    "  4 cpKamenici (KEYBCS2)    5 cpPCLatin2 (code page 852)        6 cpAscii\n"
    "Bytes outside the Czech national repertoire become blanks.\n";

// Each read takes at most 64 KiB (65536 bytes), so memory stays bounded however long the input is:
// 150000 bytes go through as chunks of 65536, 65536 and 18928.
constexpr qint64 chunkSize = 64 * 1024;

} // namespace

int convertCommand(const QStringList& arguments, Context& context)
{
    if (helpRequested(arguments, context, help))
        return Success;
    std::optional<std::int32_t> codePage;
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--codepage"))
        codePage = Settings::parseWholeNumber(arguments[1].toLatin1());
    // Any argument list other than exactly "--codepage" and one value leaves codePage empty and
    // ends here, as does a number outside the range the conversion accepts.
    if (!codePage || *codePage < 0 || *codePage >= Settings::CodePageCount) {
        context.printError(QStringLiteral("convert: needs --codepage N with N from 0 to 6"));
        return Usage;
    }

    Environment& env = context.env;
    while (true) {
        const QByteArray chunk = env.in.read(chunkSize);
        // An empty read ends the copy, whether the input has ended or reading failed.
        if (chunk.isEmpty())
            break;
        // Comparing with the input chunk's size relies on the conversion giving one byte for each
        // input byte; a short write stops the copy with IoError.
        if (env.out.write(Viewer::ConvertCodePage(chunk, *codePage)) != chunk.size()) {
            context.printError(
                QStringLiteral("convert: cannot write the output: %1").arg(env.out.errorString()));
            return IoError;
        }
    }
    return Success;
}

} // namespace Cli
