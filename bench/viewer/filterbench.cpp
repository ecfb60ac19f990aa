// lumomail-filterbench: the viewer window over an import directory (made by
// `lumomail-viewerbench patients`), and the time each key press in its patient filter takes,
// for bench/viewer/run --filter. See bench/viewer/README.md.

#include "viewerui/patientfilter.h"
#include "viewerui/viewfiles.h"

#include <QApplication>
#include <QStringList>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char usage[] = "Usage: lumomail-filterbench DIR [--runs N]\n"
                         "  loads DIR into the viewer window (offscreen), then types into its\n"
                         "  patient filter key by key; prints each key press's time, best of N\n"
                         "  runs (default 3), and one line \"figures key=value ...\"\n";

// What the filter field holds after each key press: a name typed without diacritics, taken
// back to nothing (every row shown again), and a birth number typed with its slash.
QStringList keyPresses()
{
    QStringList texts;
    const QString name = QStringLiteral("novakova");
    for (qsizetype n = 1; n <= name.size(); ++n)
        texts.append(name.left(n));
    for (qsizetype n = name.size() - 1; n >= 0; --n)
        texts.append(name.left(n));
    const QString birthNumber = QStringLiteral("855101/123");
    for (qsizetype n = 1; n <= birthNumber.size(); ++n)
        texts.append(birthNumber.left(n));
    return texts;
}

// The processor time of this thread: on a busy machine the clock also counts the time other
// processes had the processor.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

int countShown(const QTreeWidget& tree)
{
    int shown = 0;
    for (int row = 0; row < tree.topLevelItemCount(); ++row)
        shown += tree.topLevelItem(row)->isHidden() ? 0 : 1;
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    // No display needed: the window is laid out and painted all the same.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    const int runs =
        runsAt > 0 && runsAt + 1 < args.size() ? std::max(1, args[runsAt + 1].toInt()) : 3;

    TfrmViewFiles window({});
    const auto loadStart = Clock::now();
    window.LoadFiles(args.at(1), 0);
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    window.show();
    QApplication::processEvents();
    const int patients = window.tvData->topLevelItemCount();
    std::printf("window         %d patients loaded in %.3f s\n", patients, loadSeconds);

    const QStringList texts = keyPresses();
    std::vector<double> best(std::size_t(texts.size()), 1e300);
    std::vector<double> bestFilter(std::size_t(texts.size()), 1e300);
    std::vector<double> bestCpu(std::size_t(texts.size()), 1e300);
    std::vector<int> shown(std::size_t(texts.size()));
    for (int run = 0; run < runs; ++run) {
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // A key press: the text changes, the filter hides and shows rows, the tree lays
            // itself out and paints.
            const auto start = Clock::now();
            const double cpuStart = threadCpuMs();
            window.txtFilter->setText(texts[i]);
            const auto filtered = Clock::now();
            QApplication::processEvents();
            bestCpu[std::size_t(i)] = std::min(bestCpu[std::size_t(i)], threadCpuMs() - cpuStart);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            best[std::size_t(i)] = std::min(best[std::size_t(i)], ms);
            bestFilter[std::size_t(i)] =
                std::min(bestFilter[std::size_t(i)],
                         std::chrono::duration<double, std::milli>(filtered - start).count());
            shown[std::size_t(i)] = countShown(*window.tvData);
        }
    }

    // The whole key press, and of it the rows' hiding and showing alone (the rest is the
    // tree's layout and painting).
    std::printf("%-16s %8s %12s %12s %12s\n", "filter text", "shown", "ms (best)", "of it rows",
                "CPU ms");
    for (qsizetype i = 0; i < texts.size(); ++i) {
        std::printf("%-16s %8d %12.2f %12.2f %12.2f\n",
                    qPrintable(texts[i].isEmpty() ? QStringLiteral("(empty)") : texts[i]),
                    shown[std::size_t(i)], best[std::size_t(i)], bestFilter[std::size_t(i)],
                    bestCpu[std::size_t(i)]);
    }
    const double slowest = *std::max_element(best.begin(), best.end());
    double sum = 0;
    for (double ms : best)
        sum += ms;
    std::printf("key press      slowest %.2f ms, mean %.2f ms over %lld presses, %d patients\n",
                slowest, sum / double(best.size()), static_cast<long long>(best.size()), patients);
    std::printf("figures patients=%d presses=%lld slowest_ms=%.3f mean_ms=%.3f\n", patients,
                static_cast<long long>(best.size()), slowest, sum / double(best.size()));
    return 0;
}
