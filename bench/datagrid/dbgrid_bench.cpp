// The data-aware grid with a text field of 10,000 lines of 8 TAB-separated fields: loading
// the field into the cells, and writing the cells back into the field. The field lives in
// memory, so that only the grid's work is measured. Runs on the offscreen platform with
// the grid shown.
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
    void Reload() { NotifyDataChange(); }
    void Store() {
        NotifyUpdateRecord();
        state = TDataSetState::dsBrowse;
        NotifyStateChange();
    }
    ~MemorySource() override { DetachLinks(); }

    MemoryField field;
    TDataSetState state = TDataSetState::dsBrowse;
};

QString Body() {
    QStringList lines;
    for (int i = 0; i < kLines; ++i) {
        QStringList fields;
        for (int f = 0; f < kFields; ++f)
            fields << QString("r%1c%2").arg(i).arg(f);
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
    for (auto _ : state) {
        bound.source.Reload();
        benchmark::DoNotOptimize(bound.grid.RowCount());
    }
    if (bound.grid.RowCount() != kLines + 1)
        state.SkipWithError("the grid did not load every line");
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
