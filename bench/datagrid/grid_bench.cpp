// The module list with 1000 modules: filling it row by row as a scan does, and painting it.
// Runs on the offscreen platform; the grid is shown so that invalidations and paints are
// real.
#include "datagrid/tndatagrid.h"

#include <QApplication>
#include <array>
#include <benchmark/benchmark.h>
#include <vector>

using namespace velna::datagrid;

namespace {

constexpr int kModules = 1000;

using Row = std::array<QString, 5>;

// Rows are built on the first call only and cached in a function-local static, so later fills
// reuse the same strings.
const std::vector<Row>& ScanRows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        for (int i = 0; i < kModules; ++i)
            out.push_back({QString("192.168.%1.%2 <PLC%3> ").arg(i / 250).arg(i % 250).arg(i),
                           QString("00:0e:c6:00:%1:%2")
                               .arg(i / 256, 2, 16, QChar('0'))
                               .arg(i % 256, 2, 16, QChar('0')),
                           i % 3 ? QString("Server") : QString("Client"),
                           QString("station %1 line %2").arg(i).arg(i % 7),
                           QString::number(i + 1)});
        return out;
    }();
    return rows;
}

// The main window's module list: five titled columns, whole-row selection.
struct ModuleList {
    TNDataGrid grid;
    explicit ModuleList(QSize size) {
        grid.SetFixedCols(0);
        // Row 0 holds the column titles and rows 1..7 take the first seven modules, so there is
        // room for seven modules before the list has to grow.
        grid.SetRowCount(8);
        grid.SetOptions(grid.Options() | StringGrid::goRowSelect);
        grid.SetScrollBars(StringGrid::ssVertical);
        const char* titles[] = {"IP Address/Name", "Ethernet Address", "OP Mode", "Comment",
                                "Seq."};
        const int widths[] = {172, 97, 56, 217, 32};
        for (int c = 0; c < 5; ++c) {
            grid.SetColWidths(c, widths[c]);
            grid.Columns()[c].Title().SetCaption(titles[c]);
            grid.Columns()[c].Title().SetAlignment(taCenter);
            if (c == 1 || c == 2)
                grid.Columns()[c].SetAlignment(taCenter);
        }
        grid.resize(size);
        grid.show();
        QCoreApplication::processEvents();
    }

    void Clear() {
        // Shrinking back to eight rows drops the modules beyond the seventh; the seven remaining
        // data rows are blanked so each pass fills from the same empty state.
        grid.SetRowCount(8);
        for (int r = 1; r < 8; ++r)
            for (int c = 0; c < 5; ++c)
                grid.SetCells(c, r, QString());
    }

    // As a scan adds module i: the list grows by a row beyond the seventh module.
    void Fill() {
        const auto& rows = ScanRows();
        for (int i = 0; i < kModules; ++i) {
            // From the eighth module on, the count becomes i + 2 so row i + 1 exists, e.g. i = 7
            // gives 9 rows; the grid is repainted after each growth as during a scan.
            if (i > 6) {
                grid.SetRowCount(i + 2);
                grid.Repaint();
            }
            for (int c = 0; c < 5; ++c)
                grid.SetCells(c, i + 1, rows[i][c]);
        }
    }
};

void BM_FillThousandRows(benchmark::State& state) {
    ModuleList list(QSize(600, 190));
    for (auto _ : state) {
        list.Clear();
        list.Fill();
        benchmark::DoNotOptimize(list.grid.RowCount());
    }
}
BENCHMARK(BM_FillThousandRows)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& state) {
    ModuleList list(QSize(int(state.range(0)), int(state.range(1))));
    list.Fill();
    // The current row is set once before timing; each timed pass then paints the viewport
    // synchronously through repaint() instead of queuing an update.
    list.grid.SetRow(500);
    for (auto _ : state)
        list.grid.viewport()->repaint();
}
// Measured at the module list's own size and at a larger one, to show how painting scales with the
// visible area.
BENCHMARK(BM_FullRepaint)->Args({600, 190})->Args({1200, 900})->Unit(benchmark::kMillisecond);

void BM_FillThousandRowsAndRepaint(benchmark::State& state) {
    ModuleList list(QSize(600, 190));
    for (auto _ : state) {
        list.Clear();
        list.Fill();
        list.grid.viewport()->repaint();
    }
}
BENCHMARK(BM_FillThousandRowsAndRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The platform must be set before QApplication is constructed, because the platform plugin is
    // chosen at that point.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unrecognized arguments end the run with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
