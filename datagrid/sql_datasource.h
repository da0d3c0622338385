#pragma once

#include "datagrid/datalink.h"

#include <QSqlError>
#include <QSqlRecord>
#include <memory>
#include <vector>

class QSqlTableModel;

namespace velna::datagrid {

class TSqlDataSource;

// A column of the current record of a TSqlDataSource, as text.
class TSqlField : public TField {
public:
    TSqlField(TSqlDataSource* source, int column, QString name)
        : source_(source), column_(column), name_(std::move(name)) {}
    QString FieldName() const override { return name_; }
    bool CanModify() const override;
    QString AsString() const override;
    void SetAsString(const QString& text) override;
    int Column() const { return column_; }

private:
    TSqlDataSource* source_;
    int column_;
    QString name_;
};

// A data source over the rows of a QSqlTableModel, one row current at a time, with the
// browse, edit and insert states of a record: Edit and Insert keep the changes in a record
// buffer, Post writes them to the database (after the bound controls have written their
// fields), Cancel drops them. Any Qt SQL driver serves. The model is switched to manual
// submits; the source does not own it.
class TSqlDataSource : public TDataSource {
    Q_OBJECT
public:
    explicit TSqlDataSource(QSqlTableModel* model, QObject* parent = nullptr);
    ~TSqlDataSource() override;

    QSqlTableModel* Model() const { return model_; }
    // Selects the table's rows and makes the first one current.
    bool Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }

    int RecordCount() const;
    int RecNo() const { return row_; }
    // Makes Row current; a record in edit mode is stored first. False when that failed or
    // Row is outside the records.
    bool MoveTo(int row);

    // A read-only source refuses edit and insert mode and its fields cannot be modified.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }

    TDataSetState State() const override { return state_; }
    TField* FindField(const QString& name) const override;
    bool Edit() override;
    // Starts a new record; Post stores it and makes the model's last row current, which is
    // the new record when the model sorts by an ascending key.
    bool Insert();
    // Stores the record in edit or insert mode; false with LastError when the database
    // refused it (the record then stays in its mode).
    bool Post();
    void Cancel();
    QSqlError LastError() const { return lastError_; }

private:
    friend class TSqlField;
    QString Value(int column) const;
    void SetValue(int column, const QString& text);
    void SetState(TDataSetState state);

    QSqlTableModel* model_;
    std::vector<std::unique_ptr<TSqlField>> fields_;
    TDataSetState state_ = TDataSetState::dsInactive;
    int row_ = -1;
    QSqlRecord buffer_;
    std::vector<bool> changed_;
    bool readOnly_ = false;
    QSqlError lastError_;
};

} // namespace velna::datagrid
