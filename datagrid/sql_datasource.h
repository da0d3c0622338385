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
//
// The current record is kept by its identity, not by its row: the table's primary key, or,
// for a table without one, all its fields (as the model itself identifies a row; so a
// record of such a table is not edited, since an update would change every identical one). Every
// select of the model (a Post stores and selects again; other clients' rows then come in,
// and the sort puts each row where it belongs) finds that record again, so that the bound
// controls go on showing and editing the record they showed.
class TSqlDataSource : public TDataSource {
    Q_OBJECT
public:
    explicit TSqlDataSource(QSqlTableModel* model, QObject* parent = nullptr);
    ~TSqlDataSource() override;

    QSqlTableModel* Model() const { return model_; }
    // Selects the table's rows and makes the first one current. Both store a record in edit
    // or insert mode first; when the database refuses it, nothing else happens, the record
    // stays in its mode with everything the controls hold, postError carries the reason, and
    // the answer is false.
    bool Open();
    bool Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }

    int RecordCount() const;
    int RecNo() const { return row_; }
    // Makes Row current; a record in edit mode is stored first. False when that failed or
    // Row is outside the records.
    bool MoveTo(int row);

    // A read-only source refuses edit and insert mode and its fields cannot be modified.
    bool ReadOnly() const { return readOnly_; }
    // A table without a primary key may hold identical records, which no update tells
    // apart: its records are refused for editing (LastError says why); new ones are taken.
    bool Keyless() const { return keyless_; }
    void SetReadOnly(bool on) { readOnly_ = on; }

    TDataSetState State() const override { return state_; }
    TField* FindField(const QString& name) const override;
    bool Edit() override;
    // Starts a new record; Post stores it and makes it current wherever the sort puts it.
    bool Insert();
    // Stores the record in edit or insert mode. When the database refuses it (a constraint,
    // a locked file), the record stays in its mode with everything the controls hold,
    // postError carries the database's message for the window to show, and the answer is
    // false; a later Post stores it.
    bool Post();
    // Drops the changes: an edited record shows its stored fields again, a new one goes.
    void Cancel();
    QSqlError LastError() const { return lastError_; }

signals:
    void postError(const QSqlError& error);

private:
    friend class TSqlField;
    QString Value(int column) const;
    void SetValue(int column, const QString& text);
    void SetState(TDataSetState state);
    // Row identities as texts that compare equal exactly when the key fields do.
    static QString KeyText(const QSqlRecord& record, const std::vector<int>& columns);
    QString KeyOfRow(int row) const;
    // Why the record in edit mode can be stored no more (another client deleted it, or the
    // table could not be asked); no error while it is there.
    QSqlError RecordGone() const;
    void FetchAll();
    // Makes current the row that holds the current record again after a select; when the
    // record is gone, the row at the same place (or the last one).
    void Relocate();
    // The stored new record: the row that was not there before the insert and whose fields
    // match those the record was given.
    int NewRecordRow(const std::vector<QString>& keysBefore) const;
    void ModelReset();

    QSqlTableModel* model_;
    std::vector<std::unique_ptr<TSqlField>> fields_;
    TDataSetState state_ = TDataSetState::dsInactive;
    int row_ = -1;
    std::vector<int> keyColumns_;
    QString currentKey_;
    QString editKey_; // the record's identity when edit mode began
    bool selecting_ = false;
    QSqlRecord buffer_;
    std::vector<bool> changed_;
    bool readOnly_ = false;
    bool keyless_ = false;
    QSqlError lastError_;
};

} // namespace velna::datagrid
