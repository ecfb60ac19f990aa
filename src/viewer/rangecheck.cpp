#include "viewer/rangecheck.h"

#include <QByteArray>
#include <algorithm>
#include <optional>

namespace Viewer {
namespace {

// A decimal as 0.d1d2d3... times 10^exponent, with d1 not zero and no trailing zeros, so
// that two numbers compare by sign, exponent and digits without any rounding.
struct Decimal {
    bool negative = false;
    QByteArray digits; // empty for zero
    qint64 exponent = 0;
};

// Keeps the arithmetic on absurdly long exponents within 64 bits.
constexpr qint64 ExponentCap = Q_INT64_C(1000000000000);

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::optional<Decimal> readNumber(QByteArrayView text)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size && text[at] == ' ')
        ++at;

    Decimal number;
    if (at < size && (text[at] == '+' || text[at] == '-'))
        number.negative = text[at++] == '-';

    const qsizetype wholeStart = at;
    while (at < size && isDigit(text[at]))
        ++at;
    const QByteArrayView whole = text.sliced(wholeStart, at - wholeStart);

    bool hasPoint = false;
    QByteArrayView fraction;
    if (at < size && text[at] == '.') {
        hasPoint = true;
        const qsizetype fractionStart = ++at;
        while (at < size && isDigit(text[at]))
            ++at;
        fraction = text.sliced(fractionStart, at - fractionStart);
    }
    if (whole.isEmpty() && !hasPoint)
        return std::nullopt; // nothing, or a sign alone

    qint64 exponent = 0;
    if (at < size && (text[at] == 'E' || text[at] == 'e')) {
        ++at;
        bool exponentNegative = false;
        if (at < size && (text[at] == '+' || text[at] == '-'))
            exponentNegative = text[at++] == '-';
        const qsizetype exponentStart = at;
        while (at < size && isDigit(text[at]))
            exponent = std::min(exponent * 10 + (text[at++] - '0'), ExponentCap);
        if (at == exponentStart)
            return std::nullopt;
        if (exponentNegative)
            exponent = -exponent;
    }
    if (at != size)
        return std::nullopt;

    QByteArray digits = whole.toByteArray() + fraction.toByteArray();
    qsizetype leadingZeros = 0;
    while (leadingZeros < digits.size() && digits[leadingZeros] == '0')
        ++leadingZeros;
    digits.remove(0, leadingZeros);
    while (!digits.isEmpty() && digits.back() == '0')
        digits.chop(1);
    if (digits.isEmpty())
        return Decimal{}; // zero, "-0" included
    number.exponent = whole.size() - leadingZeros + exponent;
    number.digits = digits;
    return number;
}

int signOf(const Decimal& number)
{
    if (number.digits.isEmpty())
        return 0;
    return number.negative ? -1 : 1;
}

int compare(const Decimal& a, const Decimal& b)
{
    const int sign = signOf(a);
    if (sign != signOf(b))
        return sign < signOf(b) ? -1 : 1;
    if (sign == 0)
        return 0;
    int magnitude = 0;
    if (a.exponent != b.exponent)
        magnitude = a.exponent < b.exponent ? -1 : 1;
    else if (a.digits != b.digits)
        magnitude = a.digits < b.digits ? -1 : 1;
    return sign * magnitude;
}

} // namespace

bool IsNumber(QByteArrayView text)
{
    return readNumber(text).has_value();
}

int CompareWithRange(QByteArrayView value, QByteArrayView lowerLimit, QByteArrayView upperLimit)
{
    const std::optional<Decimal> number = readNumber(value);
    if (!number)
        return 0;
    const Decimal lower = readNumber(lowerLimit).value_or(Decimal{});
    static const Decimal noUpperLimit = *readNumber("999999999999999");
    const Decimal upper = readNumber(upperLimit).value_or(noUpperLimit);
    if (compare(*number, lower) < 0)
        return -1;
    if (compare(*number, upper) > 0)
        return 1;
    return 0;
}

} // namespace Viewer
