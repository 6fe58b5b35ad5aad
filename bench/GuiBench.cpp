// The main window's order list on the platform QT_QPA_PLATFORM names: RefreshOrderList of each
// year against ListOrders alone on the same link, in the same process.
// With --peak-memory SIZE it instead refreshes the year of that size three times and prints
// the process's peak memory before the first refresh, after it and after the third, with the
// UTF-8 bytes of the year's answers and the times the first refresh and the second took.
#include "BenchRegister.h"
#include "serverlink/RegisterCalls.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

using namespace nakazy;
using bench::BenchYear;

namespace {

// The window and the host of its link, made in main() and used by the benchmarks.
struct Bench
{
    LinkHost* host = nullptr;
    FReestNAK* window = nullptr;
};

Bench& theBench()
{
    static Bench made;
    return made;
}

// The window's year box on `year` (the first show put the current year up).
void chooseYear(FReestNAK& window, const BenchYear& year)
{
    auto* box = window.findChild<QComboBox*>(QStringLiteral("cboRik"));
    if (!box)
        throw std::runtime_error("the window has no year box cboRik");
    const QString text = QString::fromStdString(year.year);
    box->setEditText(text);
    if (box->currentText() != text)
        throw std::runtime_error("the year box does not take the year");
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

void BM_RefreshOrderList(benchmark::State& state, const BenchYear& year)
{
    FReestNAK& window = *theBench().window;
    chooseYear(window, year);
    for (auto _ : state)
        refreshAndSettle(window);
    if (listedRows(window) != year.orders)
        state.SkipWithError("the list does not hold every order");
}

void BM_ListOrdersAlone(benchmark::State& state, const BenchYear& year)
{
    std::size_t listed = 0;
    for (auto _ : state) {
        const OrderList orders = ListOrders(theBench().host->link(), year.year16);
        listed = orders.size();
        benchmark::DoNotOptimize(&orders);
    }
    if (listed != static_cast<std::size_t>(year.orders))
        state.SkipWithError("ListOrders did not list every order");
}

void registerBenchmarks()
{
    for (const BenchYear& year : bench::benchYears()) {
        const std::string size = "/" + std::to_string(year.orders);
        for (auto* benchmark : {benchmark::RegisterBenchmark(("BM_RefreshOrderList" + size).c_str(),
                                                             BM_RefreshOrderList, year),
                                benchmark::RegisterBenchmark(("BM_ListOrdersAlone" + size).c_str(),
                                                             BM_ListOrdersAlone, year)}) {
            benchmark->Unit(benchmark::kMillisecond);
            if (year.orders >= 1000000)
                benchmark->Iterations(1);
            else
                benchmark->MinTime(1.0);
        }
    }
}

int reportPeakMemory(FReestNAK& window, const BenchYear& year)
{
    // Read before the window lists anything: a walk that keeps nothing.
    const long long bytes = bench::answerBytes(year);
    chooseYear(window, year);
    const long beforeKiB = bench::peakMemoryKiB();
    const long faultsBefore = bench::pageFaults();
    const auto began = std::chrono::steady_clock::now();
    refreshAndSettle(window);
    const auto firstDone = std::chrono::steady_clock::now();
    const long faultsAfterOne = bench::pageFaults();
    const long afterOneKiB = bench::peakMemoryKiB();
    refreshAndSettle(window);
    const auto secondDone = std::chrono::steady_clock::now();
    const long faultsAfterTwo = bench::pageFaults();
    refreshAndSettle(window);
    if (listedRows(window) != year.orders) {
        std::fprintf(stderr, "nakazy-bench-gui: the list does not hold every order\n");
        return 1;
    }
    const auto seconds = [](auto duration) {
        return std::chrono::duration<double>(duration).count();
    };
    std::printf("orders %d\nanswer_bytes %lld\n", year.orders, bytes);
    std::printf("first_refresh_s %.6f\nsecond_refresh_s %.6f\n", seconds(firstDone - began),
                seconds(secondDone - firstDone));
    std::printf("peak_before_kib %ld\npeak_after_one_kib %ld\npeak_after_three_kib %ld\n",
                beforeKiB, afterOneKiB, bench::peakMemoryKiB());
    // The whole process's faults until its first refresh was over, and each refresh's own.
    std::printf("faults_through_first_refresh %ld\nfaults_first_refresh %ld\n"
                "faults_second_refresh %ld\n",
                faultsAfterOne, faultsAfterOne - faultsBefore, faultsAfterTwo - faultsAfterOne);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool peakMemory = argc > 2 && std::strcmp(argv[1], "--peak-memory") == 0;
    if (!peakMemory)
        benchmark::Initialize(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        QApplication app(argc, argv);
        try {
            bench::openBenchRegister();
            LinkHost host(bench::engine());
            auto window = std::make_unique<FReestNAK>(host.access());
            window->show();
            QApplication::processEvents();
            theBench() = {&host, window.get()};
            if (peakMemory) {
                result = reportPeakMemory(*window, bench::yearOfSize(std::atoi(argv[2])));
            } else {
                registerBenchmarks();
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nakazy-bench-gui: %s\n", e.what());
            result = 1;
        }
        theBench() = {};
    }
    return result;
}
