/*
 * Runs a QSqlTableModel in manual-submit mode as a record-by-record data source. Open selects and
 * fetches every row, makes one TSqlField per column and picks the key columns. Edit and Insert
 * copy a record into buffer_, with one changed_ flag per column. TSqlField reads and writes
 * through Value and SetValue, which use the buffer in those two modes and the model otherwise.
 * Post writes the flagged columns, submits, and finds the record again by its key text through
 * Relocate or NewRecordRow. selecting_ marks the resets the source causes itself, so ModelReset
 * leaves them alone.
 */
#include "datagrid/sql_datasource.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <algorithm>

namespace velna::datagrid {

// Fields of a keyless table can be changed only while a new record is being inserted, because Edit
// refuses such records.
bool TSqlField::CanModify() const {
    return !source_->ReadOnly() && source_->Active() &&
           (!source_->Keyless() || source_->State() == TDataSetState::dsInsert);
}

QString TSqlField::AsString() const {
    return source_->Value(column_);
}

void TSqlField::SetAsString(const QString& text) {
    source_->SetValue(column_, text);
}

TSqlDataSource::TSqlDataSource(QSqlTableModel* model, QObject* parent)
    : TDataSource(parent), model_(model) {
    // With manual submits the model keeps setData and insertRecord changes until Post's submitAll,
    // and revertAll can drop them when the database refuses.
    model_->setEditStrategy(QSqlTableModel::OnManualSubmit);
    // A reset caused by someone else's select reaches ModelReset, which finds the current record
    // again.
    connect(model_, &QAbstractItemModel::modelReset, this, &TSqlDataSource::ModelReset);
}

TSqlDataSource::~TSqlDataSource() {
    DetachLinks();
}

bool TSqlDataSource::Open() {
    // A record being edited is stored first; one the database refuses stays as it is.
    if (!Post())
        return false;
    // select resets the model; the flag keeps ModelReset from relocating in the middle, because
    // Open sets the row and state itself.
    selecting_ = true;
    const bool selected = model_->select();
    selecting_ = false;
    if (!selected) {
        lastError_ = model_->lastError();
        return false;
    }
    // The model may fetch rows lazily; RecordCount, KeyOfRow and the key searches have to see
    // every row.
    FetchAll();
    const QSqlRecord record = model_->record();
    fields_.clear();
    for (int i = 0; i < record.count(); ++i)
        fields_.push_back(std::make_unique<TSqlField>(this, i, record.fieldName(i)));
    keyColumns_.clear();
    const QSqlIndex primaryKey = model_->primaryKey();
    for (int i = 0; i < primaryKey.count(); ++i)
        if (const int column = record.indexOf(primaryKey.fieldName(i)); column >= 0)
            keyColumns_.push_back(column);
    // The table counts as keyless when it has no primary key or when any key field is missing from
    // the record. For example, with a two-field key and only one field found, the size is 1 and
    // not 2, so every column then serves as the key.
    keyless_ = keyColumns_.empty() || int(keyColumns_.size()) != primaryKey.count();
    if (keyless_) {
        keyColumns_.resize(record.count());
        for (int i = 0; i < record.count(); ++i)
            keyColumns_[i] = i;
    }
    // An empty table has no current row; KeyOfRow(-1) gives an empty key.
    row_ = model_->rowCount() > 0 ? 0 : -1;
    currentKey_ = KeyOfRow(row_);
    state_ = TDataSetState::dsBrowse;
    NotifyActiveChange();
    return true;
}

bool TSqlDataSource::Close() {
    if (!Active())
        return true;
    if (!Post())
        return false;
    // The state changes before the notice, so that Active() is already false for the links.
    state_ = TDataSetState::dsInactive;
    row_ = -1;
    // The fields go first: the links look theirs up again on the notice and must find none.
    fields_.clear();
    NotifyActiveChange();
    return true;
}

int TSqlDataSource::RecordCount() const {
    return Active() ? model_->rowCount() : 0;
}

bool TSqlDataSource::MoveTo(int row) {
    if (!Active() || row < 0 || row >= model_->rowCount())
        return false;
    // A pending record is stored before the row changes; if the store fails, the move is refused.
    if ((state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) && !Post())
        return false;
    row_ = row;
    currentKey_ = KeyOfRow(row_);
    NotifyDataChange();
    return true;
}

namespace {

// Each value with its length, so that no text of a field can pass for a boundary; a null
// value differs from an empty text.
void AppendKeyValue(QString& key, const QVariant& value) {
    if (value.isNull()) {
        key += QLatin1String("-;");
        return;
    }
    const QString text = value.toString();
    // For example, the text "ab" adds "2:ab". So ("a","bc") gives "1:a2:bc" while ("ab","c") gives
    // "2:ab1:c".
    key += QString::number(text.size()) + ':' + text;
}

} // namespace

QString TSqlDataSource::KeyText(const QSqlRecord& record, const std::vector<int>& columns) {
    QString key;
    for (const int column : columns)
        AppendKeyValue(key, record.value(column));
    return key;
}

QString TSqlDataSource::KeyOfRow(int row) const {
    // Out-of-range rows, -1 included, get the empty key.
    if (row < 0 || row >= model_->rowCount())
        return {};
    QString key;
    for (const int column : keyColumns_)
        AppendKeyValue(key, model_->data(model_->index(row, column)));
    return key;
}

// Checks in two steps: first whether the row still carries the key that Edit recorded, then
// whether the table still has that key.
QSqlError TSqlDataSource::RecordGone() const {
    QSqlError deleted(tr("The record being edited is no longer in the table"), QString(),
                      QSqlError::UnknownError);
    // Its fields must not land in the record that took its row.
    if (KeyOfRow(row_) != editKey_)
        return deleted;
    // Nor go nowhere as if stored: the model takes an update that found no row for done, and
    // a deletion it has not selected since shows only in the table itself, asked here as the
    // model's update asks (by the row's key, its values bound).
    const QSqlDriver* driver = model_->database().driver();
    const QSqlRecord fields = model_->record();
    QSqlRecord where;
    for (const int column : keyColumns_) {
        QSqlField field = fields.field(column);
        field.setValue(model_->data(model_->index(row_, column)));
        where.append(field);
    }
    const QString table = model_->tableName();
    QSqlQuery query(model_->database());
    const bool asked =
        query.prepare(driver->sqlStatement(QSqlDriver::SelectStatement, table, where, true) + ' ' +
                      driver->sqlStatement(QSqlDriver::WhereStatement, table, where, true));
    // Only the non-null key values are bound, in the order of the fields in where.
    for (int i = 0; i < where.count(); ++i)
        if (!where.isNull(i))
            query.addBindValue(where.value(i));
    // A failed prepare or exec is returned as it is, so Post reports the database's own error.
    if (!asked || !query.exec())
        return query.lastError();
    // One row returned means the record still exists.
    return query.next() ? QSqlError() : deleted;
}

void TSqlDataSource::FetchAll() {
    while (model_->canFetchMore())
        model_->fetchMore();
}

// A linear search compares the key text of every row. For example, if the record is gone with row_
// 7 and 5 rows left, row 4 becomes current and its key becomes the current key.
void TSqlDataSource::Relocate() {
    const int count = model_->rowCount();
    if (count == 0) {
        row_ = -1;
        currentKey_.clear();
        return;
    }
    for (int r = 0; r < count; ++r)
        if (KeyOfRow(r) == currentKey_) {
            row_ = r;
            return;
        }
    row_ = std::clamp(row_, 0, count - 1);
    currentKey_ = KeyOfRow(row_);
}

int TSqlDataSource::NewRecordRow(const std::vector<QString>& keysBefore) const {
    // Compares as text only the columns the user set; columns left to database defaults are not
    // compared.
    const auto given = [this](int row) {
        const QSqlRecord record = model_->record(row);
        for (int c = 0; c < buffer_.count() && c < record.count(); ++c)
            if (changed_[c] && record.value(c).toString() != buffer_.value(c).toString())
                return false;
        return true;
    };
    int firstNew = -1;
    for (int r = 0; r < model_->rowCount(); ++r) {
        // keysBefore is sorted in Post, which binary_search needs.
        if (std::binary_search(keysBefore.begin(), keysBefore.end(), KeyOfRow(r)))
            continue;
        if (given(r))
            return r;
        if (firstNew < 0)
            firstNew = r;
    }
    if (firstNew >= 0)
        return firstNew;
    // A table without a key that already held an identical record.
    for (int r = 0; r < model_->rowCount(); ++r)
        if (given(r))
            return r;
    // When no row is found, Post keeps the old current key and Relocate falls back to the same
    // position.
    return -1;
}

void TSqlDataSource::ModelReset() {
    // Someone else selected the model again: its rows may have moved under the record. A
    // record in edit or insert mode is in the buffer, and a data change would clear the
    // controls' modified marks, so that what they hold would never be stored.
    if (selecting_ || !Active())
        return;
    FetchAll();
    Relocate();
    // Only in browse mode. In edit or insert mode the buffer keeps the record and the controls
    // keep their marks.
    if (state_ == TDataSetState::dsBrowse)
        NotifyDataChange();
}

TField* TSqlDataSource::FindField(const QString& name) const {
    for (const auto& field : fields_)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

void TSqlDataSource::SetState(TDataSetState state) {
    if (state == state_)
        return;
    state_ = state;
    NotifyStateChange();
}

bool TSqlDataSource::Edit() {
    // Already being edited: nothing to do, and the buffer is kept.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return true;
    if (!Active() || readOnly_ || row_ < 0)
        return false;
    if (keyless_) {
        lastError_ = QSqlError(tr("The table %1 has no primary key: a record of it cannot be "
                                  "told from an identical one, so it is not edited")
                                   .arg(model_->tableName()),
                               QString(), QSqlError::UnknownError);
        return false;
    }
    buffer_ = model_->record(row_);
    changed_.assign(buffer_.count(), false);
    // RecordGone compares this identity with the row's key at Post time.
    editKey_ = currentKey_;
    SetState(TDataSetState::dsEdit);
    return true;
}

bool TSqlDataSource::Insert() {
    if (!Active() || readOnly_)
        return false;
    if ((state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) && !Post())
        return false;
    // An empty record with the model's field structure; its values are null until set.
    buffer_ = model_->record();
    changed_.assign(buffer_.count(), false);
    SetState(TDataSetState::dsInsert);
    // The controls show the empty new record.
    NotifyDataChange();
    return true;
}

bool TSqlDataSource::Post() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return true;
    // The bound controls write their fields into the buffer through SetAsString before the buffer
    // is read.
    NotifyUpdateRecord();
    const bool inserting = state_ == TDataSetState::dsInsert;
    bool ok = true;
    QString storedKey;
    std::vector<QString> keysBefore;
    if (!inserting) {
        if (const QSqlError gone = RecordGone(); gone.type() != QSqlError::NoError) {
            lastError_ = gone;
            emit postError(lastError_);
            return false;
        }
        // An edited key field gives the record its new identity.
        storedKey = KeyText(buffer_, keyColumns_);
        // Only flagged columns are written; the loop stops at the first setData the model refuses.
        for (int c = 0; c < buffer_.count() && ok; ++c)
            if (changed_[c])
                ok = model_->setData(model_->index(row_, c), buffer_.value(c));
    } else {
        // The keys of every row before the insert, sorted, let NewRecordRow tell the new row from
        // the old ones.
        keysBefore.reserve(model_->rowCount());
        for (int r = 0; r < model_->rowCount(); ++r)
            keysBefore.push_back(KeyOfRow(r));
        std::sort(keysBefore.begin(), keysBefore.end());
        for (int c = 0; c < buffer_.count(); ++c)
            buffer_.setGenerated(c, changed_[c]);
        ok = model_->insertRecord(-1, buffer_);
    }
    if (ok) {
        // submitAll selects again after storing; the flag keeps that reset from being handled as
        // someone else's.
        selecting_ = true;
        ok = model_->submitAll();
        selecting_ = false;
    }
    if (!ok) {
        lastError_ = model_->lastError();
        // Drops the model's pending changes, while buffer_, changed_ and the state stay as they
        // were, so a later Post tries again.
        model_->revertAll();
        emit postError(lastError_);
        return false;
    }
    FetchAll();
    if (inserting) {
        const int row = NewRecordRow(keysBefore);
        if (row >= 0)
            currentKey_ = KeyOfRow(row);
    } else {
        // Taken from the buffer, so an edited key field gives the record its new key.
        currentKey_ = storedKey;
    }
    Relocate();
    SetState(TDataSetState::dsBrowse);
    NotifyDataChange();
    return true;
}

void TSqlDataSource::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return;
    // An inserted record never reached the model, so clearing the buffer is enough to drop it.
    buffer_.clear();
    SetState(TDataSetState::dsBrowse);
    NotifyDataChange();
}

QString TSqlDataSource::Value(int column) const {
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return buffer_.value(column).toString();
    if (row_ < 0)
        return {};
    return model_->data(model_->index(row_, column)).toString();
}

// Ignored outside edit and insert mode. The flag decides which columns Post writes.
void TSqlDataSource::SetValue(int column, const QString& text) {
    if ((state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) ||
        column >= buffer_.count())
        return;
    buffer_.setValue(column, text);
    changed_[column] = true;
}

} // namespace velna::datagrid
