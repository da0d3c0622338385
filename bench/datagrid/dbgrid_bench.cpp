// The data-aware grid with a text field of 10,000 lines of 8 TAB-separated fields: loading
// the field into the cells (target: 20 ms), and writing the cells back into the field. The
// field lives in memory, so that only the grid's work is measured. Each load brings another
// record whose every cell differs from the one shown, so that every cell is written. Runs on
// the offscreen platform with the grid shown.
#include "datagrid/dbdatagrid.h"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace velna::datagrid;

namespace {

constexpr int kLines = 10000;
constexpr int kFields = 8;

class MemoryField : public TField {
public:
    QString FieldName() const override { return QStringLiteral("body"); }
    bool CanModify() const override { return true; }
    QString AsString() const override { return text; }
    void SetAsString(const QString& value) override { text = value; }
    QString text;
};

class MemorySource : public TDataSource {
public:
    TDataSetState State() const override { return state; }
    TField* FindField(const QString& name) const override {
        return name == field.FieldName() ? const_cast<MemoryField*>(&field) : nullptr;
    }
    bool Edit() override {
        state = TDataSetState::dsEdit;
        NotifyStateChange();
        return true;
    }
    // Another record becomes current.
    void Show(const QString& body) {
        field.text = body;
        NotifyDataChange();
    }
    void Store() {
        NotifyUpdateRecord();
        state = TDataSetState::dsBrowse;
        NotifyStateChange();
    }
    ~MemorySource() override { DetachLinks(); }

    MemoryField field;
    TDataSetState state = TDataSetState::dsBrowse;
};

// The field of record Record: no cell text is that of the same cell in another record.
QString Body(int record = 0) {
    QStringList lines;
    for (int i = 0; i < kLines; ++i) {
        QStringList fields;
        for (int f = 0; f < kFields; ++f)
            fields << QString("d%1r%2c%3").arg(record).arg(i).arg(f);
        lines << fields.join('\t');
    }
    return lines.join('\n');
}

struct BoundGrid {
    MemorySource source;
    TDBDataGrid grid;
    BoundGrid() {
        grid.SetColCount(kFields + 1);
        grid.resize(800, 600);
        grid.show();
        source.field.text = Body();
        grid.SetDataSource(&source);
        grid.SetDataField("body");
        QCoreApplication::processEvents();
    }
};

void BM_LoadField(benchmark::State& state) {
    BoundGrid bound;
    const QString records[] = {Body(1), Body(2)};
    int shown = 0;
    for (auto _ : state) {
        shown = 1 - shown;
        bound.source.Show(records[shown]);
        benchmark::DoNotOptimize(bound.grid.RowCount());
    }
    // The last record loaded is in every cell.
    if (bound.grid.RowCount() != kLines + 1 ||
        bound.grid.Cells(1, 1) != QString("d%1r0c0").arg(shown + 1) ||
        bound.grid.Cells(kFields, kLines) !=
            QString("d%1r%2c%3").arg(shown + 1).arg(kLines - 1).arg(kFields - 1))
        state.SkipWithError("the grid did not load every cell");
}
BENCHMARK(BM_LoadField)->Unit(benchmark::kMillisecond);

void BM_WriteBack(benchmark::State& state) {
    BoundGrid bound;
    const QString original = bound.source.field.text;
    for (auto _ : state) {
        bound.source.Edit();
        bound.grid.DataLink().Modified();
        bound.source.Store();
        benchmark::DoNotOptimize(bound.source.field.text.size());
    }
    if (bound.source.field.text != original)
        state.SkipWithError("writing back changed the text");
}
BENCHMARK(BM_WriteBack)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
