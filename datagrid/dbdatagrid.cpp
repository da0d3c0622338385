#include "datagrid/dbdatagrid.h"

#include <algorithm>

namespace velna::datagrid {

namespace {

// A cell text as one field of a line: the separators of fields and lines become blanks.
QString FieldText(QString text) {
    for (QChar& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

} // namespace

QString ReplaceChar(QChar oldChar, const QString& s, QChar newChar) {
    QString result = s;
    result.replace(oldChar, newChar);
    return result;
}

TDBDataGrid::TDBDataGrid(QWidget* parent)
    : TNDataGrid(parent), dataLink_(std::make_unique<TFieldDataLink>(this)) {
    connect(dataLink_.get(), &TFieldDataLink::dataChange, this, &TDBDataGrid::DataChange);
    connect(dataLink_.get(), &TFieldDataLink::editingChange, this, &TDBDataGrid::EditingChange);
    connect(dataLink_.get(), &TFieldDataLink::updateData, this, &TDBDataGrid::UpdateData);
    // The grid part's own size change ran before this part existed, so it could not load:
    // a new grid shows its unbound link, one empty data row.
    DataChange();
}

TDBDataGrid::~TDBDataGrid() {
    // What was typed reaches the record before the grid goes; the record is stored later
    // by whoever stores it.
    if (dataLink_->IsModified() && dataLink_->Editing())
        WriteCells();
    dataLink_.reset();
}

int TDBDataGrid::FieldIndex(int col) const {
    const int mapped = col < Columns().Count() ? Columns()[col].InternalCol() : col;
    return mapped - FixedCols();
}

void TDBDataGrid::DataChange() {
    if (SyncLock() != 0 || loading_)
        return;
    loading_ = true;
    struct Loaded {
        bool& loading;
        ~Loaded() { loading = false; }
    } loaded{loading_};
    const TField* field = dataLink_->Field();
    QStringList lines = field ? field->Lines() : QStringList();
    const int fixedRows = FixedRows();
    const int fixedCols = FixedCols();
    const QString refused = loadError_;
    loadError_.clear();
    if (field && lines.size() > kMaxCount - fixedRows) {
        loadError_ = tr("The field %1 holds %2 lines, more than the %3 a grid shows")
                         .arg(field->FieldName())
                         .arg(lines.size())
                         .arg(kMaxCount - fixedRows);
        lines.clear();
    }
    loadedFields_.clear();
    const int rows = std::max(fixedRows + std::max<int>(int(lines.size()), 1), RowCountMin());
    // Every cell of the data rows is emptied, also texts kept beyond the old row count; the
    // data cells of the loaded lines are set below anyway.
    for (int r = fixedRows; r < std::max(rows, RowCount()); ++r) {
        const bool loaded = r - fixedRows < lines.size();
        for (int c = 0; c < (loaded ? fixedCols : ColCount()); ++c)
            SetCells(c, r, QString());
    }
    SetRowCount(rows);
    const int cols = ColCount();
    std::vector<int> fieldOf(cols);
    for (int c = fixedCols; c < cols; ++c)
        fieldOf[c] = FieldIndex(c);
    for (int i = 0; i < lines.size(); ++i) {
        // A TAB ends a field; one at the very end of the line adds none.
        QStringList fields = lines[i].split('\t');
        if (fields.last().isEmpty())
            fields.removeLast();
        for (int c = fixedCols; c < cols; ++c) {
            const int index = fieldOf[c];
            SetCells(c, fixedRows + i,
                     index >= 0 && index < fields.size() ? fields[index] : QString());
        }
        loadedFields_.push_back(std::move(fields));
    }
    if (!loadError_.isEmpty() && loadError_ != refused)
        emit loadError(loadError_);
}

void TDBDataGrid::RowsChanged(int row, RowChange change) {
    // Outside edit mode the grid loads its field again anyway.
    if (SyncLock() == 0)
        return;
    const auto index = std::size_t(std::max(row - FixedRows(), 0));
    if (index >= loadedFields_.size()) {
        return;
    }
    switch (change) {
    case RowChange::Inserted:
        loadedFields_.insert(loadedFields_.begin() + std::ptrdiff_t(index), QStringList());
        break;
    case RowChange::Deleted:
        loadedFields_.erase(loadedFields_.begin() + std::ptrdiff_t(index));
        break;
    case RowChange::Emptied:
        loadedFields_[index].clear();
        break;
    }
}

void TDBDataGrid::UpdateData() {
    HideEditor();
    WriteCells();
}

void TDBDataGrid::WriteCells() {
    TField* field = dataLink_->Field();
    // A record that is not shown is no grid's to write.
    if (!field || !loadError_.isEmpty())
        return;
    const int fixedCols = FixedCols();
    // A line holds a field for every data column, and room for the field of each: after a
    // column in the middle went, the others keep their places.
    int count = ColCount() - fixedCols;
    std::vector<int> fieldOf(std::max(ColCount(), 0), -1);
    for (int c = fixedCols; c < ColCount(); ++c) {
        fieldOf[c] = FieldIndex(c);
        count = std::max(count, fieldOf[c] + 1);
    }
    QStringList lines;
    lines.reserve(RowCount() - FixedRows());
    int last = 0;
    std::vector<QString> fields;
    for (int r = FixedRows(); r < RowCount(); ++r) {
        // The fields no column shows keep their loaded text.
        const auto row = std::size_t(r - FixedRows());
        const QStringList kept = row < loadedFields_.size() ? loadedFields_[row] : QStringList();
        fields.assign(std::max<std::size_t>(std::size_t(count), std::size_t(kept.size())),
                      QString());
        std::copy(kept.begin(), kept.end(), fields.begin());
        for (int c = fixedCols; c < ColCount(); ++c) {
            const int index = fieldOf[c];
            if (index < 0)
                continue;
            fields[index] = FieldText(Cells(c, r));
        }
        const bool filled = std::any_of(fields.begin(), fields.end(),
                                        [](const QString& text) { return !text.isEmpty(); });
        QString line;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                line += '\t';
            line += fields[i];
        }
        if (filled)
            last = int(lines.size());
        lines.append(line);
    }
    lines.erase(lines.begin() + std::min<qsizetype>(last + 1, lines.size()), lines.end());
    field->SetLines(lines);
}

void TDBDataGrid::EditingChange() {
    UpdateLock();
}

void TDBDataGrid::UpdateLock() {
    const TDataSource* source = dataLink_->DataSource();
    const bool inserting = source && source->State() == TDataSetState::dsInsert;
    SetSyncLock(dataLink_->Editing() && (!inserting || dataLink_->IsModified()) ? 2 : 0);
    FollowPendingColumnCount();
}

bool TDBDataGrid::SetEditing() {
    if (!loadError_.isEmpty())
        return false;
    // A record put into edit mode elsewhere still needs the mark, or the grid's changes
    // would never be written back.
    if (!dataLink_->Editing() && (!dataLink_->CanModify() || !dataLink_->Edit()))
        return false;
    dataLink_->Modified();
    UpdateLock();
    return true;
}

bool TDBDataGrid::EditModifiable() const {
    const int index = SelectedIndex();
    return Options().testFlag(goEditing) && dataLink_->CanModify() && loadError_.isEmpty() &&
           !(index < Columns().Count() && Columns()[index].ReadOnly());
}

bool TDBDataGrid::CanEditModify() {
    // A change made while the record could not be put into edit mode would never be stored.
    return EditModifiable() && SetEditing();
}

void TDBDataGrid::SetEditText(int col, int row, const QString& text) {
    // Storing a changed text reloads the editor, so it shows the blanks too.
    TNDataGrid::SetEditText(col, row, FieldText(text));
}

void TDBDataGrid::KeyDown(int& key, Qt::KeyboardModifiers& shift) {
    if (!CheckDataGridKey(key, shift) || SetEditing())
        TNDataGrid::KeyDown(key, shift);
    else
        key = 0;
}

void TDBDataGrid::SizeChanged(int oldColCount, int oldRowCount) {
    TNDataGrid::SizeChanged(oldColCount, oldRowCount);
    if (dataLink_ && SyncLock() == 0)
        DataChange();
}

void TDBDataGrid::ColumnCountChanged() {
    DataChange();
}

void TDBDataGrid::RowCountMinChanged() {
    if (SyncLock() == 0)
        DataChange();
}

} // namespace velna::datagrid
