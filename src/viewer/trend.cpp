#include "viewer/trend.h"

#include "platform/windows1250.h"
#include "viewer/rangecheck.h"
#include "viewer/renderer.h"
#include "viewer/textops.h"

#include <QHash>
#include <algorithm>
#include <utility>

namespace Viewer {
namespace {

QDateTime reportTime(const QByteArray& text)
{
    const QDate date = QDate::fromString(QString::fromLatin1(text.left(8)), u"yyyyMMdd");
    if (!date.isValid())
        return {};
    QTime time = QTime::fromString(QString::fromLatin1(text.mid(8, 4)), u"HHmm");
    if (!time.isValid())
        time = QTime(0, 0);
    // Local time, as the laboratory wrote it; UTC keeps the order free of clock changes.
    return QDateTime(date, time, Qt::UTC);
}

QByteArray reportCaption(const TreeNode& report, const QDateTime& when)
{
    if (when.isValid())
        return when.toString(u"dd.MM.yyyy HH:mm").toLatin1();
    const TreeNode* sender = report.parent();
    return sender ? "bez data " + sender->text().trimmed() : QByteArray("bez data");
}

bool isResultRecord(const QByteArray& record)
{
    return record.startsWith("P|");
}

bool hasResults(const TreeNode& report)
{
    return std::any_of(report.children().begin(), report.children().end(),
                       [](const auto& record) { return isResultRecord(record->text()); });
}

// The reports that hold results; text reports have nothing to show in the table.
std::vector<TrendReport> patientReports(const TreeNode& patient)
{
    std::vector<TrendReport> reports;
    for (const auto& sender : patient.children()) {
        for (const auto& report : sender->children()) {
            if (!hasResults(*report))
                continue;
            const QDateTime when = reportTime(report->text());
            reports.push_back({report.get(), when, reportCaption(*report, when)});
        }
    }
    std::stable_sort(reports.begin(), reports.end(),
                     [](const TrendReport& a, const TrendReport& b) {
                         if (a.when.isValid() != b.when.isValid())
                             return a.when.isValid();
                         return a.when.isValid() && a.when < b.when;
                     });
    return reports;
}

// Whether a blank-trimmed text starts with a comparison sign; gives the rest.
std::optional<QByteArrayView> afterComparison(QByteArrayView text)
{
    for (const QByteArrayView sign : {"<=", ">=", "<", ">"}) {
        if (text.startsWith(sign))
            return text.sliced(sign.size()).trimmed();
    }
    return std::nullopt;
}

std::optional<double> numberOf(QByteArrayView text)
{
    // The marks' own rule tells a number from anything else; only then is it converted.
    if (!IsNumber(text))
        return std::nullopt;
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

} // namespace

Trend BuildTrend(const TreeNode& patient)
{
    Trend trend;
    trend.patient = patient.text();
    trend.reports = patientReports(patient);

    // (name, material, unit, occurrence within one report) -> row: glucose of serum and of
    // urine, or in mmol/l and mg/dl, are never one row
    QHash<QByteArray, std::size_t> rowOfKey;
    for (std::size_t column = 0; column < trend.reports.size(); ++column) {
        QHash<QByteArray, int> occurrences;
        for (const auto& child : trend.reports[column].node->children()) {
            if (!isResultRecord(child->text()))
                continue;
            const ResultRecord result = readResultRecord(child->text());
            const QByteArray name = result.component.trimmed();
            const QByteArray material = result.material.trimmed();
            const QByteArray unit = result.unit.trimmed();
            const QByteArray analyte = name + '|' + material + '|' + unit;
            const QByteArray key = analyte + '|' + QByteArray::number(occurrences[analyte]++);
            auto found = rowOfKey.constFind(key);
            if (found == rowOfKey.cend()) {
                found = rowOfKey.insert(key, trend.rows.size());
                trend.rows.push_back({name, material, unit, {}});
                trend.rows.back().cells.resize(trend.reports.size());
            }
            trend.rows[*found].cells[column] =
                TrendCell{result.value, result.lowerLimit, result.upperLimit, result.mark};
        }
    }
    return trend;
}

QByteArray rowCaption(const TrendRow& row)
{
    QByteArray caption = row.name;
    if (!row.material.isEmpty())
        caption += " (" + row.material + ')';
    if (!row.unit.isEmpty())
        caption += " [" + row.unit + ']';
    return caption;
}

QByteArray trendTableText(const Trend& trend)
{
    const qsizetype columns = qsizetype(trend.reports.size()) + 1;
    std::vector<QByteArrayList> lines;
    QByteArrayList header{Platform::toWindows1250(u"Vyšetření")};
    for (const TrendReport& report : trend.reports)
        header.append(report.caption);
    lines.push_back(header);
    for (const TrendRow& row : trend.rows) {
        QByteArrayList line{rowCaption(row)};
        for (const std::optional<TrendCell>& cell : row.cells)
            line.append(cell ? markedValue(cell->value, cell->mark) : QByteArray());
        lines.push_back(line);
    }

    std::vector<qsizetype> widths(std::size_t(columns), 0);
    for (const QByteArrayList& line : lines) {
        for (qsizetype i = 0; i < columns; ++i)
            widths[std::size_t(i)] = std::max(widths[std::size_t(i)], line[i].size());
    }
    QByteArray text;
    for (const QByteArrayList& line : lines) {
        QByteArray joined;
        for (qsizetype i = 0; i < columns; ++i)
            joined += PadRight(line[i], int(widths[std::size_t(i)]) + (i + 1 < columns ? 2 : 0));
        text += joined.trimmed() + '\n';
    }
    return text;
}

ChartValue chartValue(QByteArrayView value)
{
    const QByteArrayView trimmed = value.trimmed();
    if (const auto number = numberOf(trimmed))
        return {ChartValueKind::Number, *number};
    if (const auto rest = afterComparison(trimmed)) {
        if (const auto bound = numberOf(*rest))
            return {ChartValueKind::Bound, *bound};
    }
    return {};
}

ChartData chartData(const Trend& trend, std::size_t row)
{
    ChartData data;
    if (row >= trend.rows.size())
        return data;
    const TrendRow& trendRow = trend.rows[row];
    for (std::size_t column = 0; column < trend.reports.size(); ++column) {
        const std::optional<TrendCell>& cell = trendRow.cells[column];
        if (!cell)
            continue;
        const TrendReport& report = trend.reports[column];
        const ChartValue value = chartValue(cell->value);
        if (!report.when.isValid() || value.kind == ChartValueKind::Text) {
            data.uncharted.push_back({report.caption, cell->value});
            continue;
        }
        ChartPoint point{report.when, value.number, value.kind == ChartValueKind::Bound,
                         cell->mark,  std::nullopt, std::nullopt};
        const auto lower = numberOf(cell->lowerLimit);
        const auto upper = numberOf(cell->upperLimit);
        if (lower && upper) {
            point.lower = lower;
            point.upper = upper;
        }
        data.points.push_back(point);
    }
    return data;
}

} // namespace Viewer
