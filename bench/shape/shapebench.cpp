// lumomail-shapebench: times MessageShape over messages shaped to make a boundary check
// slow, at several sizes, so that its growth with the size can be read off. One line per
// shape and size, the best of three runs: shape= levels= bytes= seconds= mib_per_s= fault=.

#include "mail/messageshape.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int runs = 3;

constexpr char usage[] =
    "Usage: lumomail-shapebench [BYTES...]   (default 65536 262144 10485760)\n";

QByteArray number(int value)
{
    return QByteArray::number(value);
}

// Opens `levels` multiparts one in the other, boundary `boundary(i)` at level i.
QByteArray nestedOpening(int levels, const std::function<QByteArray(int)>& boundary)
{
    QByteArray message = "From: a@b\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
                         "boundary=\"" +
                         boundary(0) + "\"\r\n\r\n";
    for (int i = 1; i < levels; ++i)
        message += "--" + boundary(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"" +
                   boundary(i) + "\"\r\n\r\n";
    return message + "--" + boundary(levels - 1) + "\r\nContent-Type: text/plain\r\n\r\n";
}

// Fills `message` up to `size` bytes with lines that start like a delimiter of the open
// multiparts (`boundary(i)` for the i-th) and delimit none.
QByteArray filledWithBoundaryLikeLines(QByteArray message, qsizetype size, int levels,
                                       const std::function<QByteArray(int)>& boundary)
{
    for (int i = 0; message.size() < size; ++i)
        message += "--" + boundary(i % levels) + (i % 2 ? "x\r\n" : " junk\r\n");
    return message;
}

QByteArray numbered(int i)
{
    return "b" + number(i);
}

// Each boundary a prefix of the next: a line walks the boundaries' trie as far as it goes.
QByteArray prefixed(int i)
{
    return QByteArray(i + 1, 'p');
}

struct Message {
    QByteArray bytes;
    int levels; // of nested multiparts
};

struct Shape {
    const char* name;
    std::function<Message(qsizetype)> make;
};

// The most levels, up to `most`, whose opening takes no more than half of `size`.
int levelsFitting(qsizetype size, int most, const std::function<QByteArray(int)>& boundary)
{
    int levels = 1;
    while (levels < most && nestedOpening(std::min(levels * 2, most), boundary).size() < size / 2)
        levels = std::min(levels * 2, most);
    return levels;
}

// `levels` nested multiparts, then lines like their delimiters up to `size`.
Message nestedThenBoundaryLike(qsizetype size, int levels,
                               const std::function<QByteArray(int)>& boundary)
{
    return {filledWithBoundaryLikeLines(nestedOpening(levels, boundary), size, levels, boundary),
            levels};
}

const std::vector<Shape> shapes{
    // 640 nested parts and lines like their delimiters: quadratic when each line is
    // compared with every open boundary.
    {"nested640",
     [](qsizetype size) {
         return nestedThenBoundaryLike(size, 640, numbered);
     }},
    // As deep as half the message allows, in powers of two (past the parser's nesting from
    // 256 KiB on).
    {"deep",
     [](qsizetype size) {
         return nestedThenBoundaryLike(size, levelsFitting(size, 1 << 30, numbered), numbered);
     }},
    // Up to 640 boundaries of 1, 2, 3 ... letters, each a prefix of the next, as many as
    // fit: every line walks the boundaries' trie as far as it reaches.
    {"prefixes",
     [](qsizetype size) {
         return nestedThenBoundaryLike(size, levelsFitting(size, 640, prefixed), prefixed);
     }},
};

const char* faultName(Mail::MessageFault fault)
{
    switch (fault) {
    case Mail::MessageFault::None:
        return "none";
    case Mail::MessageFault::NestedTooDeep:
        return "nested-too-deep";
    case Mail::MessageFault::MultipartWithoutEnds:
        return "multipart-without-ends";
    case Mail::MessageFault::PartWithoutHeaders:
        return "part-without-headers";
    case Mail::MessageFault::HeadersTooLarge:
        return "headers-too-large";
    case Mail::MessageFault::TextOutsidePartsTooLarge:
        return "text-outside-parts-too-large";
    case Mail::MessageFault::NotAMessage:
        return "not-a-message";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<qsizetype> sizes;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long long size = std::strtoll(argv[i], &end, 10);
        if (size <= 0 || *end != '\0') {
            std::fputs(usage, stderr);
            return 64;
        }
        sizes.push_back(qsizetype(size));
    }
    if (sizes.empty())
        sizes = {64 * 1024, 256 * 1024, 10 * 1024 * 1024};
    for (const Shape& shape : shapes) {
        for (const qsizetype size : sizes) {
            const Message message = shape.make(size);
            Mail::MessageFault fault = Mail::MessageFault::None;
            double seconds = 0;
            for (int run = 0; run < runs; ++run) { // the best of them
                const auto start = Clock::now();
                fault = Mail::shapeOf(message.bytes);
                const double took = std::chrono::duration<double>(Clock::now() - start).count();
                seconds = run == 0 ? took : std::min(seconds, took);
            }
            std::printf("shape=%s levels=%d bytes=%lld seconds=%.6f mib_per_s=%.1f fault=%s\n",
                        shape.name, message.levels, static_cast<long long>(message.bytes.size()),
                        seconds, double(message.bytes.size()) / (1024.0 * 1024.0) / seconds,
                        faultName(fault));
        }
    }
    return 0;
}
