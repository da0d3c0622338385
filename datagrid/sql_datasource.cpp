#include "datagrid/sql_datasource.h"

#include <QSqlField>
#include <QSqlTableModel>

namespace velna::datagrid {

bool TSqlField::CanModify() const {
    return !source_->ReadOnly() && source_->Active();
}

QString TSqlField::AsString() const {
    return source_->Value(column_);
}

void TSqlField::SetAsString(const QString& text) {
    source_->SetValue(column_, text);
}

TSqlDataSource::TSqlDataSource(QSqlTableModel* model, QObject* parent)
    : TDataSource(parent), model_(model) {
    model_->setEditStrategy(QSqlTableModel::OnManualSubmit);
}

TSqlDataSource::~TSqlDataSource() {
    DetachLinks();
}

bool TSqlDataSource::Open() {
    if (!model_->select()) {
        lastError_ = model_->lastError();
        return false;
    }
    while (model_->canFetchMore())
        model_->fetchMore();
    const QSqlRecord record = model_->record();
    fields_.clear();
    for (int i = 0; i < record.count(); ++i)
        fields_.push_back(std::make_unique<TSqlField>(this, i, record.fieldName(i)));
    row_ = model_->rowCount() > 0 ? 0 : -1;
    state_ = TDataSetState::dsBrowse;
    NotifyActiveChange();
    return true;
}

void TSqlDataSource::Close() {
    if (!Active())
        return;
    state_ = TDataSetState::dsInactive;
    row_ = -1;
    // The fields go first: the links look theirs up again on the notice and must find none.
    fields_.clear();
    NotifyActiveChange();
}

int TSqlDataSource::RecordCount() const {
    return Active() ? model_->rowCount() : 0;
}

bool TSqlDataSource::MoveTo(int row) {
    if (!Active() || row < 0 || row >= model_->rowCount())
        return false;
    if ((state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) && !Post())
        return false;
    row_ = row;
    NotifyDataChange();
    return true;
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
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return true;
    if (!Active() || readOnly_ || row_ < 0)
        return false;
    buffer_ = model_->record(row_);
    changed_.assign(buffer_.count(), false);
    SetState(TDataSetState::dsEdit);
    return true;
}

bool TSqlDataSource::Insert() {
    if (!Active() || readOnly_)
        return false;
    if ((state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) && !Post())
        return false;
    buffer_ = model_->record();
    changed_.assign(buffer_.count(), false);
    SetState(TDataSetState::dsInsert);
    NotifyDataChange();
    return true;
}

bool TSqlDataSource::Post() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return true;
    NotifyUpdateRecord();
    bool ok = true;
    if (state_ == TDataSetState::dsEdit) {
        for (int c = 0; c < buffer_.count() && ok; ++c)
            if (changed_[c])
                ok = model_->setData(model_->index(row_, c), buffer_.value(c));
    } else {
        for (int c = 0; c < buffer_.count(); ++c)
            buffer_.setGenerated(c, changed_[c]);
        ok = model_->insertRecord(-1, buffer_);
    }
    if (ok)
        ok = model_->submitAll();
    if (!ok) {
        lastError_ = model_->lastError();
        model_->revertAll();
        return false;
    }
    while (model_->canFetchMore())
        model_->fetchMore();
    if (state_ == TDataSetState::dsInsert)
        row_ = model_->rowCount() - 1;
    SetState(TDataSetState::dsBrowse);
    NotifyDataChange();
    return true;
}

void TSqlDataSource::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return;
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

void TSqlDataSource::SetValue(int column, const QString& text) {
    if ((state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) ||
        column >= buffer_.count())
        return;
    buffer_.setValue(column, text);
    changed_[column] = true;
}

} // namespace velna::datagrid
