#pragma once

#include "datagrid/datalink.h"
#include "datagrid/tndatagrid.h"

#include <memory>
#include <vector>

namespace velna::datagrid {

// A TNDataGrid bound to one text field of a data source's current record: the field holds
// the whole grid, one line per data row and within a line one TAB-separated field per data
// column, in the order in which the column definitions were created. Another record, or a
// change of the grid's size outside edit mode, reloads the grid from the field; before the
// record is stored the grid writes every cell back. Typing into a cell or a row key first
// puts the record into edit mode, and while it is being edited nothing reloads the grid; a
// column count changed meanwhile waits too, and the grid and its columns take it once the
// record is stored or its changes dropped. Every column keeps the field it shows however its
// set is replaced; a column that goes leaves its field as it was in the lines stored after
// it, so that every other column keeps its own.
// A TAB or a line break typed, pasted or set into a cell is stored as a blank, so that a
// stored text always comes back in the cells it came from. The fields of a line that no
// column shows stay in the record as they were, with their row when rows are inserted or
// deleted. A record with more lines than a grid holds is not shown: loadError gives the
// reason, and the grid takes no change for that record.
class TDBDataGrid : public TNDataGrid {
    Q_OBJECT
    Q_PROPERTY(QString DataField READ GetDataField WRITE SetDataField)

public:
    explicit TDBDataGrid(QWidget* parent = nullptr);
    ~TDBDataGrid() override;

    TField* GetField() const { return dataLink_->Field(); }
    TDataSource* GetDataSource() const { return dataLink_->DataSource(); }
    void SetDataSource(TDataSource* source) { dataLink_->SetDataSource(source); }
    QString GetDataField() const { return dataLink_->FieldName(); }
    void SetDataField(const QString& name) { dataLink_->SetFieldName(name); }
    TFieldDataLink& DataLink() const { return *dataLink_; }

    // Why the current record is not shown (it has more lines than a grid holds); empty
    // while it is.
    QString LoadError() const { return loadError_; }

    bool CanEditModify() override;
    bool EditModifiable() const override;
    void SetEditText(int col, int row, const QString& text) override;

signals:
    // The current record cannot be shown, for Reason; the grid takes no change for it.
    void loadError(const QString& reason);

protected:
    void KeyDown(int& key, Qt::KeyboardModifiers& shift) override;
    void SizeChanged(int oldColCount, int oldRowCount) override;
    void RowCountMinChanged() override;
    void ColumnCountChanged() override;
    void RowsChanged(int row, RowChange change) override;

private:
    bool SetEditing();
    void DataChange();
    void EditingChange();
    void UpdateData();
    // Writes every cell into the field, with the fields no column shows as they were.
    void WriteCells();
    // Holds reloads off while the record is edited, and while a new record carries the
    // user's changes.
    void UpdateLock();
    // The field index within a line of grid column Col.
    int FieldIndex(int col) const;

    std::unique_ptr<TFieldDataLink> dataLink_;
    bool loading_ = false;
    QString loadError_;
    // Per data row, the fields of its line as loaded.
    std::vector<QStringList> loadedFields_;
};

// S with every OldChar replaced by NewChar.
QString ReplaceChar(QChar oldChar, const QString& s, QChar newChar);

} // namespace velna::datagrid

using velna::datagrid::TDBDataGrid;
