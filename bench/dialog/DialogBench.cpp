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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <unistd.h>

#include "bench/BenchDatabase.h"
#include "data/TClientDataSet.h"
#include "dialog/FrmClientPick.h"
#include "framework/TApplication.h"
#include "framework/TDBGrid.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TdxSpinEdit.h"
#include "protocol/IAppServer.h"
#include "server/ChangeEvents.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/FirebirdAttachment.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempFolder.h"

namespace {

using clientpick::TFormClientPick;

// The database of the given size, made once, and a copy of this process's own for the server
// process, which no other bench process (another run at the same time included) holds; removed by
// the caller.
std::string serverDatabase(std::uint64_t customers)
{
    const std::string path = clientpick::bench::benchDatabase("customers", customers);
    // customers-N.fdb -> customers-N-dialog-PID.fdb beside it.
    const std::string copy = path.substr(0, path.size() - 4) + "-dialog-" + std::to_string(::getpid()) + ".fdb";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

// Time spent waiting on the application server (the whole call: request, statement, answer), summed
// over every call since the last reset, and each statement with its own wait when tracing.
struct ServerWait {
    double ms = 0;
    int calls = 0;
    std::size_t lastPacketBytes = 0;
    std::chrono::steady_clock::time_point roundStart = std::chrono::steady_clock::now();
    bool trace = std::getenv("CLIENTPICK_BENCH_TRACE") != nullptr;
};
ServerWait g_wait;

class TimingAppServer : public clientpick::IAppServer {
public:
    explicit TimingAppServer(std::unique_ptr<clientpick::IAppServer> inner)
        : m_inner(std::move(inner))
    {
    }
    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override
    {
        const auto start = std::chrono::steady_clock::now();
        std::string packet
            = m_inner->AS_GetRecords(ProviderName, Count, RecsOut, Options, CommandText, Params, OwnerData);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        g_wait.ms += ms;
        ++g_wait.calls;
        if (!CommandText.empty())
            g_wait.lastPacketBytes = packet.size();
        if (g_wait.trace)
            std::fprintf(stderr, "  at %8.1f ms: %8.1f ms %9zu bytes %6d rows  %s\n",
                std::chrono::duration<double, std::milli>(start - g_wait.roundStart).count(), ms, packet.size(),
                RecsOut, CommandText.empty() ? "(reset)" : CommandText.c_str());
        return packet;
    }

private:
    std::unique_ptr<clientpick::IAppServer> m_inner;
};

template <class Run> double milliseconds(Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
    double waitMs; // the median of the rounds' waits on the server
    double clientMs; // the median of the rounds' own time (the round less its wait)
};
std::vector<Figure> g_figures;

struct Memory {
    std::string name;
    double heldPerPacketByte;
    double packetMB;
};
std::vector<Memory> g_memory;

// One round's time and the part of it spent waiting on the server.
struct Round {
    double ms;
    double waitMs;
};

// Runs one measured round: the time of run and the server's share of it.
template <class Run> Round measure(Run&& run)
{
    g_wait.ms = 0;
    g_wait.calls = 0;
    g_wait.roundStart = std::chrono::steady_clock::now();
    const double ms = milliseconds(run);
    if (g_wait.trace)
        std::fprintf(stderr, "  round: %.1f ms, %.1f ms of it on the server\n", ms, g_wait.ms);
    return { ms, g_wait.ms };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of the rounds' times, of their waits on the server and of the rest, each on its own
// (the rest varies less than either on a busy machine).
void report(benchmark::State& state, const std::string& name, const std::vector<Round>& rounds, double goalMs)
{
    std::vector<double> all, waits, own;
    for (const Round& r : rounds) {
        all.push_back(r.ms);
        waits.push_back(r.waitMs);
        own.push_back(r.ms - r.waitMs);
    }
    const Figure f { name, median(all), goalMs, median(waits), median(own) };
    state.counters["ms"] = f.ms;
    state.counters["wait_ms"] = f.waitMs;
    state.counters["client_ms"] = f.clientMs;
    state.counters["goal_ms"] = goalMs;
    state.counters["x_goal"] = f.ms / goalMs;
    g_figures.push_back(f);
}

// Cold: the server keeps no results for every client (the database has no change events), so every
// statement runs in the engine; warm: it keeps them, and the rounds after the first are answered
// from memory.
bool g_warm = false;

enum class StepKind { ShowSearch, Key, Change };

// The goals: cold at 100,000 customers 1 s, 100 ms and 500 ms, ten times wider at 1,000,000 except
// ShowSearch (10 s) and the changes (5 s); warm at 100,000 400 ms for ShowSearch and 50 ms for a
// key, at 1,000,000 3 s, 400 ms and 1 s.
double goal(std::uint64_t customers, StepKind step)
{
    const bool large = customers > 100'000;
    switch (step) {
    case StepKind::ShowSearch:
        return g_warm ? (large ? 3000 : 400) : (large ? 10000 : 1000);
    case StepKind::Key:
        return g_warm ? (large ? 400 : 50) : (large ? 1000 : 100);
    case StepKind::Change:
        return g_warm ? (large ? 1000 : 500) : (large ? 5000 : 500);
    }
    return 0;
}

std::string stepName(std::uint64_t customers, const std::string& step)
{
    return std::to_string(customers) + (g_warm ? "/warm/" : "/cold/") + step;
}

void showSearch(benchmark::State& state, std::uint64_t customers)
{
    if (g_warm) {
        // Another operator opened the dialog before: the server holds its results.
        TFormClientPick earlier;
        earlier.Show();
        paint(earlier);
    }
    std::vector<Round> times;
    for (auto _ : state) {
        std::unique_ptr<TFormClientPick> dialog;
        const Round t = measure([&] {
            dialog = std::make_unique<TFormClientPick>();
            dialog->Show();
            paint(*dialog);
        });
        times.push_back(t);
        state.SetIterationTime(t.ms / 1000.0);
    }
    report(state, stepName(customers, "ShowSearch to first paint"), times, goal(customers, StepKind::ShowSearch));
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
    if (g_warm) {
        // The same moves once before, by another operator.
        for (const Qt::Key key : { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up }) {
            QTest::keyClick(groups, key);
            QApplication::processEvents();
        }
    }
    std::vector<Round> times;
    int step = 0;
    for (auto _ : state) {
        // Down twice, up twice: the moves stay among the first groups.
        const Qt::Key key = (step++ / 2) % 2 == 0 ? Qt::Key_Down : Qt::Key_Up;
        const int before = dialog.ClientDataSet2->RecNo();
        const Round t = measure([&] {
            QTest::keyClick(groups, key);
            QApplication::processEvents();
            customersGrid->repaint();
        });
        if (dialog.ClientDataSet2->RecNo() == before) {
            std::fprintf(stderr, "the key did not move the group list\n");
            std::exit(1);
        }
        times.push_back(t);
        state.SetIterationTime(t.ms / 1000.0);
    }
    report(state, stepName(customers, "group grid key to repainted customers"), times, goal(customers, StepKind::Key));
}

// A change made in turn one way and back (change(step) with step 0, 1, 2, ...) on a shown dialog,
// each until the dialog is repainted.
void alternatingChange(benchmark::State& state, std::uint64_t customers, TFormClientPick& dialog,
    const std::string& step, const std::function<void(int)>& change)
{
    std::vector<Round> times;
    int round = 0;
    if (g_warm) {
        // Both ways once before, by another operator.
        change(round++);
        paint(dialog);
        change(round++);
        paint(dialog);
    }
    for (auto _ : state) {
        const Round t = measure([&] {
            change(round++);
            paint(dialog);
        });
        times.push_back(t);
        state.SetIterationTime(t.ms / 1000.0);
    }
    report(state, stepName(customers, step), times, goal(customers, StepKind::Change));
}

void fieldChange(benchmark::State& state, std::uint64_t customers)
{
    TFormClientPick dialog;
    dialog.Show();
    paint(dialog);
    // CUST_NAME and CUST_ID in turn.
    alternatingChange(state, customers, dialog, "grouping-field change",
        [&](int round) { dialog.bsSkinComboBox1->SetItemIndex(round % 2 == 0 ? 0 : 1); });
}

void lengthChange(benchmark::State& state, std::uint64_t customers)
{
    TFormClientPick dialog;
    dialog.Show();
    paint(dialog);
    dialog.bsSkinComboBox1->SetItemIndex(1);
    paint(dialog);
    alternatingChange(state, customers, dialog, "prefix-length change",
        [&](int round) { dialog.dxSpinEdit1->SetValue(round % 2 == 0 ? 3 : 2); });
}

// The memory of an open customer list of every customer beside its packet's size: the list is
// opened through the dialog's own customer dataset.
void wholeList(benchmark::State& state, std::uint64_t customers)
{
    TFormClientPick dialog;
    dialog.Show();
    paint(dialog);
    std::vector<Round> times;
    double ratio = 0;
    for (auto _ : state) {
        const Round t = measure([&] {
            dialog.ClientDataSet1->Close();
            dialog.ClientDataSet1->SetCommandText("SELECT * FROM CUSTOMER");
            dialog.ClientDataSet1->Open();
            paint(dialog);
        });
        if (static_cast<std::uint64_t>(dialog.ClientDataSet1->RecordCount()) != customers) {
            std::fprintf(stderr, "the list holds %d customers\n", dialog.ClientDataSet1->RecordCount());
            std::exit(1);
        }
        ratio = static_cast<double>(dialog.ClientDataSet1->BytesHeld()) / static_cast<double>(g_wait.lastPacketBytes);
        times.push_back(t);
        state.SetIterationTime(t.ms / 1000.0);
    }
    state.counters["packet_MB"] = static_cast<double>(g_wait.lastPacketBytes) / 1e6;
    state.counters["held_per_packet_byte"] = ratio;
    g_memory.push_back({ stepName(customers, "open list of every customer"), ratio,
        static_cast<double>(g_wait.lastPacketBytes) / 1e6 });
}

// The server of one database size: started when a step of that size first runs, stopped (and its
// copy of the database removed) when a step of another size starts or the bench ends.
class BenchServer {
public:
    explicit BenchServer(const std::string& folder)
        : m_folder(folder)
    {
    }
    ~BenchServer() { stop(); }

    void use(std::uint64_t customers, bool warm)
    {
        if (customers == m_customers && warm == m_warm)
            return;
        stop();
        m_database = serverDatabase(customers);
        if (warm) {
            clientpick::testing::FirebirdAttachment attachment(m_database);
            for (const std::string& statement : clientpick::server::changeEventStatements())
                attachment.execute(statement);
        }
        m_warm = warm;
        g_warm = warm;
        m_server.emplace(m_database, std::vector<std::string> {});
        clientpick::testing::registerRemoteServer(
            m_folder + "/config-" + std::to_string(customers), m_server->address(), 600);
        m_customers = customers;
    }

    void stop()
    {
        if (!m_server)
            return;
        m_server.reset();
        std::error_code ec;
        std::filesystem::remove(m_database, ec);
        m_customers = 0;
    }

private:
    std::string m_folder;
    std::string m_database;
    std::optional<clientpick::testing::ServerProcess> m_server;
    std::uint64_t m_customers = 0;
    bool m_warm = false;
};
BenchServer* g_server = nullptr;

// Registers every step of one database size; each starts by making that size's server current.
// The library runs all registered steps in one go (it cannot be run a second time in a process).
void registerAll(std::uint64_t customers, bool warm)
{
    const int rounds = customers > 100'000 ? 3 : 8;
    const std::string n = std::to_string(customers);
    struct Step {
        const char* name;
        void (*run)(benchmark::State&, std::uint64_t);
        int iterations;
    };
    // A key moves one group, so it gets more rounds; the whole list is opened at 100,000 only.
    std::vector<Step> steps = { { "ShowSearch", showSearch, rounds }, { "group-key", groupKey, rounds * 4 },
        { "field-change", fieldChange, rounds }, { "length-change", lengthChange, rounds } };
    if (customers <= 100'000 && !warm)
        steps.push_back({ "whole-list", wholeList, 3 });
    for (const Step& step : steps)
        benchmark::RegisterBenchmark((n + (warm ? "/warm/" : "/cold/") + step.name).c_str(),
            [run = step.run, customers, warm](benchmark::State& state) {
                g_server->use(customers, warm);
                run(state, customers);
            })
            ->UseManualTime()
            ->Iterations(step.iterations)
            ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const clientpick::testing::TempFolder temp("clientpick-dialog-bench");
    const std::string folder = temp.path().string();
    clientpick::Application().SetExeName(folder + "/host");
    TFormClientPick::SetServerWrapper([](std::unique_ptr<clientpick::IAppServer> inner) {
        return std::unique_ptr<clientpick::IAppServer>(std::make_unique<TimingAppServer>(std::move(inner)));
    });
    clientpick::Application().SetExceptionDisplay(
        [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
    benchmark::Initialize(&argc, argv);
    BenchServer server(folder);
    g_server = &server;
    for (const bool warm : { false, true })
        registerAll(100'000, warm);
    if (const char* large = std::getenv("CLIENTPICK_BENCH_LARGE"); large && std::string(large) == "1") {
        for (const bool warm : { false, true })
            registerAll(1'000'000, warm);
    }
    benchmark::RunSpecifiedBenchmarks();
    server.stop();
    benchmark::Shutdown();
    std::printf(
        "\n%-48s %10s %10s %10s %10s %8s\n", "step (medians)", "ms", "server ms", "client ms", "goal ms", "x goal");
    for (const Figure& f : g_figures)
        std::printf("%-48s %10.1f %10.1f %10.1f %10.0f %8.2f\n", f.name.c_str(), f.ms, f.waitMs, f.clientMs, f.goalMs,
            f.ms / f.goalMs);
    for (const Memory& m : g_memory)
        std::printf("%-48s %10.1f MB packet, %.2f bytes held per packet byte (at most 2)\n", m.name.c_str(), m.packetMB,
            m.heldPerPacketByte);
    return 0;
}
