// The main window's order list on the offscreen platform: RefreshOrderList of a year of
// 100,000 orders against ListOrders alone on the same link, in the same process.
// With --peak-memory it instead refreshes twice and prints the process's peak memory.
#include "BenchRegister.h"
#include "FReestNAK.h"
#include "LinkHost.h"
#include "RegisterCalls.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

using namespace nakazy;

namespace {

// The window and the host of its link, made in main() and used by the benchmarks.
FReestNAK*& benchWindow()
{
    static FReestNAK* window = nullptr;
    return window;
}

LinkHost*& benchLinkHost()
{
    static LinkHost* host = nullptr;
    return host;
}

// The window shown, its year box on the filled year (the first show put the current year up).
void chooseFilledYear(FReestNAK& window)
{
    auto* year = window.findChild<QComboBox*>(QStringLiteral("cboRik"));
    if (!year)
        throw std::runtime_error("the window has no year box cboRik");
    const QString filled =
        QString::fromUtf8(bench::kYear.data(), static_cast<qsizetype>(bench::kYear.size()));
    year->setCurrentText(filled);
    if (year->currentText() != filled)
        year->setEditText(filled);
    if (year->currentText() != filled)
        throw std::runtime_error("the year box does not take the filled year");
}

int listedRows(const FReestNAK& window)
{
    const auto* list = window.findChild<QTreeView*>(QStringLiteral("P"));
    return list && list->model() ? list->model()->rowCount() : -1;
}

// The refresh as the user sees it: the call, then the events it left (layout, painting).
void refreshAndSettle(FReestNAK& window)
{
    window.RefreshOrderList();
    QApplication::processEvents();
}

void BM_RefreshOrderList(benchmark::State& state)
{
    FReestNAK& window = *benchWindow();
    for (auto _ : state)
        refreshAndSettle(window);
    if (listedRows(window) != bench::kOrders)
        state.SkipWithError("the list does not hold every order");
    state.counters["orders"] = listedRows(window);
}

void BM_ListOrdersAlone(benchmark::State& state)
{
    bench::listFilledYear(state, benchLinkHost()->link());
}

BENCHMARK(BM_RefreshOrderList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListOrdersAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int reportPeakMemory(FReestNAK& window)
{
    const long beforeKiB = bench::peakMemoryKiB();
    refreshAndSettle(window);
    refreshAndSettle(window);
    if (listedRows(window) != bench::kOrders) {
        std::fprintf(stderr, "nakazy-bench-gui: the list does not hold every order\n");
        return 1;
    }
    std::printf("peak_memory_before_refresh_kib %ld\n", beforeKiB);
    std::printf("peak_memory_kib %ld\n", bench::peakMemoryKiB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool peakMemory = argc > 1 && std::strcmp(argv[1], "--peak-memory") == 0;
    if (!peakMemory)
        benchmark::Initialize(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        QApplication app(argc, argv);
        try {
            bench::useBenchRoutines();
            bench::makeThrowAwayRegister();
            bench::fillYear(bench::kYear, bench::kOrders);
            LinkHost host(bench::engine());
            benchLinkHost() = &host;
            auto window = std::make_unique<FReestNAK>(host.access());
            window->show();
            QApplication::processEvents();
            chooseFilledYear(*window);
            benchWindow() = window.get();
            if (peakMemory) {
                result = reportPeakMemory(*window);
            } else {
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nakazy-bench-gui: %s\n", e.what());
            result = 1;
        }
        benchWindow() = nullptr;
        benchLinkHost() = nullptr;
    }
    return result;
}
