// Operations on single-byte texts split into fields by a one-character separator, and on
// blank-filled columns. Positions and field numbers count from 1. None of them fails on
// short or empty texts: missing characters or fields give empty pieces.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <initializer_list>

namespace Viewer {

// One plus the number of separators: an empty text has one (empty) field.
[[nodiscard]] int FieldCount(QByteArrayView text, char separator);

// The n-th field; for n of 1 or less the first; empty past the last field.
[[nodiscard]] QByteArray FieldAt(QByteArrayView text, char separator, int n);

// Fields first to last (last capped at FieldCount) joined again with the separator;
// empty when last < first. FieldRange(text, ' ', 2, 1000) is the rest after the first field.
[[nodiscard]] QByteArray FieldRange(QByteArrayView text, char separator, int first, int last);

// The texts in order with the separator between neighbours; empty for an empty list.
[[nodiscard]] QByteArray JoinFields(const QByteArrayList& texts, char separator);
[[nodiscard]] QByteArray JoinFields(std::initializer_list<QByteArrayView> texts, char separator);

// Each character of `text` found in `alphabet` (first occurrence at position k) becomes the
// k-th character of `replacement`, or is deleted when `replacement` is shorter than k.
[[nodiscard]] QByteArray TranslateChars(QByteArrayView text, QByteArrayView alphabet,
                                        QByteArrayView replacement);

// "YYYYMMDD" -> "DD.MM.YYYY", each piece shorter or empty where the text is shorter;
// an empty text stays empty.
[[nodiscard]] QByteArray DateToDisplay(QByteArrayView text);

// The text filled with `fill` after it (PadRight) or before it (PadLeft) up to `width`;
// never shortened.
[[nodiscard]] QByteArray PadRight(QByteArrayView text, int width, char fill = ' ');
[[nodiscard]] QByteArray PadLeft(QByteArrayView text, int width, char fill = ' ');

} // namespace Viewer
