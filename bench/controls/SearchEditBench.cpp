// A keystroke in the search edit over a customer list whose only match is the last row: the key
// event, the Locate over every row, and the repainted form with its customer grid, timed together on
// one core. An operator
// sees the keystroke as instant when this stays within one frame (16 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sched.h>
#include <string>

#include "bench/CustomerRows.h"
#include "controls/DBSearch.h"
#include "data/CustomerFields.h"
#include "data/TClientDataSet.h"
#include "data/TDataSource.h"
#include "framework/TApplication.h"
#include "framework/TForm.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinScrollBar.h"

namespace {

using namespace clientpick;

const std::string& packetOf(std::size_t rows)
{
    static std::map<std::size_t, std::string> packets;
    auto it = packets.find(rows);
    if (it == packets.end())
        it = packets.emplace(rows, bench::customerRecordPacket(rows)).first;
    return it->second;
}

// The quick-query page as the dialog lays it out: SearchEdit1 in the header and the customer grid
// bsSkinDBGrid1 with its nine columns and two attached bars below it, both on DataSource1 over the
// customer list; the edit bound to CUST_NAME, with the focus in it.
struct SearchForm {
    TClientDataSet dataSet { "ClientDataSet1" };
    TDataSource source { "DataSource1" };
    TForm form;
    TSearchEdit* edit = nullptr;
    TbsSkinDBGrid* grid = nullptr;
    bool active = false;

    explicit SearchForm(std::size_t rows)
    {
        DeclareCustomerFields(dataSet);
        source.SetDataSet(&dataSet);
        form.LoadDesign([this] {
            form.SetClientWidth(588);
            form.SetClientHeight(311);
            auto& other = form.Create<TbsSkinEdit>();
            other.SetName("bsSkinEdit1");
            other.SetParent(&form);
            other.SetBounds(8, 8, 105, 20);
            edit = &form.Create<TSearchEdit>();
            edit->SetName("SearchEdit1");
            edit->SetParent(&form);
            edit->SetBounds(241, 7, 121, 22);
            edit->SetDataSource(&source);
            auto& hBar = form.Create<TbsSkinScrollBar>();
            hBar.SetParent(&form);
            hBar.SetBounds(186, 291, 401, 19);
            auto& vBar = form.Create<TbsSkinScrollBar>();
            vBar.SetKind(sbVertical);
            vBar.SetParent(&form);
            vBar.SetBounds(568, 38, 19, 253);
            grid = &form.Create<TbsSkinDBGrid>();
            grid->SetName("bsSkinDBGrid1");
            grid->SetParent(&form);
            grid->SetBounds(186, 38, 382, 253);
            grid->SetTabStop(false);
            for (const char* name : { "CUST_ID", "CUST_NAME", "CUST_SNAME", "CUST_CLASSID", "CUST_CLASSNAME",
                     "SALES_ID", "SALES_NAME", "TEL_1", "FAX" })
                grid->Columns().Add(name);
            grid->SetDataSource(&source);
            grid->SetHScrollBar(&hBar);
            grid->SetVScrollBar(&vBar);
        });
        dataSet.SetData(packetOf(rows));
        edit->SetDataField("CUST_NAME");
        form.SetActiveControl(edit);
        form.Show();
        QApplication::setActiveWindow(form.Widget());
        active = QTest::qWaitForWindowActive(form.Widget()) && edit->Focused();
    }
};

// Each iteration is one keystroke: "v" completes the key that only the last row begins with, and
// Backspace takes it back to a key that, again, only the last row begins with.
void BM_KeystrokeToRepaintedGrid(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    SearchForm search(rows);
    if (!search.active) {
        state.SkipWithError("the search edit did not get the focus");
        return;
    }
    QWidget* editor = search.edit->Widget();
    const QString key = QString::fromUtf8(bench::kLastNameKey);
    for (const QChar c : key.left(key.size() - 1))
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QApplication::processEvents();

    double worst = 0;
    bool complete = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (complete)
            QTest::keyClick(editor, Qt::Key_Backspace);
        else
            QTest::keyClick(editor, 'v');
        QCoreApplication::sendPostedEvents();
        search.form.Widget()->repaint();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        worst = std::max(worst, elapsed.count());
        complete = !complete;
        if (search.dataSet.RecNo() != static_cast<int>(rows)
            || search.grid->CurrentRow() != static_cast<int>(rows) - 1) {
            state.SkipWithError("the keystroke did not land on the last row");
            break;
        }
    }
    state.counters["worst_ms"] = worst * 1e3;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_KeystrokeToRepaintedGrid)
    ->Arg(1) // the edit's own cost: key handling and repaint
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Keeps the process on the core it started on, so that the figures are those of one core.
void pinToOneCore()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pinToOneCore();
    QApplication application(argc, argv);
    // A keystroke that fails would show a message box; here it only needs to be seen.
    Application().SetExceptionDisplay(
        [](const std::string& message) { fprintf(stderr, "error: %s\n", message.c_str()); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
