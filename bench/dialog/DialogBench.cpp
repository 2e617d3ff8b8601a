// The operator's waits on the real dialog (TFormClientPick) reading through clientpick-server on
// loopback: a key in the group grid until the customer grid is repainted, a grouping-field change
// and a prefix-length change until the dialog is repainted, and ShowSearch's work until the first
// painted dialog. Each figure is printed beside its goal and the ratio. Databases are made once by
// clientpick-demo-db under build/bench-data; CLIENTPICK_BENCH_LARGE=1 adds 1,000,000 customers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QWidget>


#include "data/TClientDataSet.h"
#include "dialog/FrmClientPick.h"
#include "framework/TApplication.h"
#include "framework/TDBGrid.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TdxSpinEdit.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/ServerProcess.h"

namespace {

using clientpick::TFormClientPick;

const std::string kBinaryDir = CLIENTPICK_BINARY_DIR;

// The database of the given size, made once, and a copy of its own for the server process, which
// the other benches' processes do not hold.
std::string serverDatabase(std::uint64_t customers)
{
    const std::string folder = kBinaryDir + "/bench-data";
    const std::string path = folder + "/customers-" + std::to_string(customers) + ".fdb";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(folder);
        const std::string command = kBinaryDir + "/bin/clientpick-demo-db " + path + " --customers "
            + std::to_string(customers) + " --seed 1 >&2";
        if (std::system(command.c_str()) != 0)
            std::exit(1);
    }
    const std::string copy = folder + "/customers-" + std::to_string(customers) + "-dialog.fdb";
    if (!std::filesystem::exists(copy)
        || std::filesystem::last_write_time(copy) < std::filesystem::last_write_time(path))
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

template <class Run> double milliseconds(Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Paints the window now, as the next frame would, and lets queued events run.
void paint(TFormClientPick& dialog)
{
    QApplication::processEvents();
    dialog.Widget()->window()->repaint();
}

struct Figure {
    std::string name;
    double ms;
    double goalMs;
};
std::vector<Figure> g_figures;

void report(benchmark::State& state, const std::string& name, const std::vector<double>& times, double goalMs)
{
    const double m = median(times);
    state.counters["ms"] = m;
    state.counters["goal_ms"] = goalMs;
    state.counters["x_goal"] = m / goalMs;
    g_figures.push_back({ name, m, goalMs });
}

// At 1,000,000 customers every goal is ten times wider.
double goal(std::uint64_t customers, double ms)
{
    return customers > 100'000 ? ms * 10 : ms;
}

void showSearch(benchmark::State& state, std::uint64_t customers)
{
    std::vector<double> times;
    for (auto _ : state) {
        std::unique_ptr<TFormClientPick> dialog;
        const double t = milliseconds([&] {
            dialog = std::make_unique<TFormClientPick>();
            dialog->Show();
            paint(*dialog);
        });
        times.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    report(state, std::to_string(customers) + "/ShowSearch to first paint", times, goal(customers, 1000));
}

void groupKey(benchmark::State& state, std::uint64_t customers)
{
    TFormClientPick dialog;
    dialog.Show();
    paint(dialog);
    // The keys go to the grid's view, as the operator's do.
    QWidget* groups = dialog.DBGrid1->Widget()->findChild<QAbstractItemView*>();
    if (!groups)
        groups = dialog.DBGrid1->Widget();
    QWidget* customersGrid = dialog.bsSkinDBGrid1->Widget();
    groups->setFocus();
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        // Down twice, up twice: the moves stay among the first groups.
        const Qt::Key key = (step++ / 2) % 2 == 0 ? Qt::Key_Down : Qt::Key_Up;
        const int before = dialog.ClientDataSet2->RecNo();
        const double t = milliseconds([&] {
            QTest::keyClick(groups, key);
            QApplication::processEvents();
            customersGrid->repaint();
        });
        if (dialog.ClientDataSet2->RecNo() == before) {
            std::fprintf(stderr, "the key did not move the group list\n");
            std::exit(1);
        }
        times.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    report(state, std::to_string(customers) + "/group grid key to repainted customers", times, goal(customers, 100));
}

void fieldChange(benchmark::State& state, std::uint64_t customers)
{
    TFormClientPick dialog;
    dialog.Show();
    paint(dialog);
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        // CUST_NAME and CUST_ID in turn.
        const int index = step++ % 2 == 0 ? 0 : 1;
        const double t = milliseconds([&] {
            dialog.bsSkinComboBox1->SetItemIndex(index);
            paint(dialog);
        });
        times.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    report(state, std::to_string(customers) + "/grouping-field change", times, goal(customers, 500));
}

void lengthChange(benchmark::State& state, std::uint64_t customers)
{
    TFormClientPick dialog;
    dialog.Show();
    paint(dialog);
    dialog.bsSkinComboBox1->SetItemIndex(1);
    paint(dialog);
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        const int length = step++ % 2 == 0 ? 3 : 2;
        const double t = milliseconds([&] {
            dialog.dxSpinEdit1->SetValue(length);
            paint(dialog);
        });
        times.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    report(state, std::to_string(customers) + "/prefix-length change", times, goal(customers, 500));
}

void runAll(std::uint64_t customers, const std::string& folder)
{
    clientpick::testing::ServerProcess server(serverDatabase(customers), {});
    clientpick::testing::registerRemoteServer(folder + "/config-" + std::to_string(customers), server.address(), 600);
    const int rounds = customers > 100'000 ? 3 : 8;
    const std::string n = std::to_string(customers);
    struct Step {
        const char* name;
        void (*run)(benchmark::State&, std::uint64_t);
        int iterations;
    };
    // A key moves one group, so it gets more rounds.
    const Step steps[] = { { "ShowSearch", showSearch, rounds }, { "group-key", groupKey, rounds * 4 },
        { "field-change", fieldChange, rounds }, { "length-change", lengthChange, rounds } };
    for (const Step& step : steps)
        benchmark::RegisterBenchmark((n + "/" + step.name).c_str(), step.run, customers)
            ->UseManualTime()
            ->Iterations(step.iterations)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::ClearRegisteredBenchmarks();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::string folder = (std::filesystem::temp_directory_path() / "clientpick-dialog-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return 1;
    clientpick::Application().SetExeName(folder + "/host");
    clientpick::Application().SetExceptionDisplay(
        [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
    benchmark::Initialize(&argc, argv);
    runAll(100'000, folder);
    if (const char* large = std::getenv("CLIENTPICK_BENCH_LARGE"); large && std::string(large) == "1")
        runAll(1'000'000, folder);
    benchmark::Shutdown();
    std::printf("\n%-48s %10s %10s %8s\n", "step (medians)", "ms", "goal ms", "x goal");
    for (const Figure& f : g_figures)
        std::printf("%-48s %10.1f %10.0f %8.2f\n", f.name.c_str(), f.ms, f.goalMs, f.ms / f.goalMs);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
