/*
 * Splits field text into lines, and carries notices between a data source and the links attached
 * to it. A source keeps a plain list of its links. A link puts itself into that list and takes
 * itself out when it changes source or is destroyed. A source that goes empties the list and tells
 * each link. Each notice from the source fans out to the links, which look up their field again,
 * work out their editing state, and emit signals to the bound control.
 */
#include "datagrid/datalink.h"

#include <algorithm>

namespace velna::datagrid {

// CR and LF each end a line, and a CR directly followed by LF counts as one break. For example,
// "a\r\nb\n" gives "a" and "b": the final break leaves start equal to size, so no empty last line
// is added.
QStringList TField::TextToLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == '\r' && i + 1 < size && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

TDataSource::~TDataSource() {
    DetachLinks();
}

void TDataSource::DetachLinks() {
    // Each link is popped before it is told, and SourceGone clears the link's source, so the
    // link's destructor never reaches back into this list.
    while (!links_.empty()) {
        TFieldDataLink* link = links_.back();
        links_.pop_back();
        link->SourceGone();
    }
}

// Each notice goes to a copy of the list: a handler may attach or detach links.
void TDataSource::NotifyActiveChange() {
    const auto links = links_;
    for (TFieldDataLink* link : links) {
        link->UpdateField();
        link->UpdateEditing();
        link->RecordChanged();
    }
}

void TDataSource::NotifyDataChange() {
    const auto links = links_;
    for (TFieldDataLink* link : links)
        link->RecordChanged();
}

void TDataSource::NotifyStateChange() {
    const auto links = links_;
    for (TFieldDataLink* link : links)
        link->UpdateEditing();
}

void TDataSource::NotifyUpdateRecord() {
    const auto links = links_;
    for (TFieldDataLink* link : links)
        link->UpdateRecord();
}

TFieldDataLink::TFieldDataLink(QObject* control) : control_(control) {}

TFieldDataLink::~TFieldDataLink() {
    if (source_)
        std::erase(source_->links_, this);
}

void TFieldDataLink::SetDataSource(TDataSource* source) {
    if (source == source_)
        return;
    // Runs while the old source is still set, so changes the control marked are written into the
    // old field first.
    Release();
    if (source_)
        std::erase(source_->links_, this);
    source_ = source;
    if (source_)
        source_->links_.push_back(this);
    UpdateField();
    UpdateEditing();
    RecordChanged();
}

void TFieldDataLink::SetFieldName(const QString& name) {
    if (name == fieldName_)
        return;
    Release();
    fieldName_ = name;
    UpdateField();
    RecordChanged();
}

void TFieldDataLink::SourceGone() {
    source_ = nullptr;
    field_ = nullptr;
    UpdateEditing();
    RecordChanged();
}

void TFieldDataLink::UpdateField() {
    field_ = source_ && !fieldName_.isEmpty() ? source_->FindField(fieldName_) : nullptr;
}

void TFieldDataLink::SetReadOnly(bool on) {
    readOnly_ = on;
    UpdateEditing();
}

// Editing needs a bound source, a link that is not read-only, and a source in edit or insert mode;
// editingChange fires only when the result differs from before.
void TFieldDataLink::UpdateEditing() {
    const bool editing =
        source_ && !readOnly_ &&
        (source_->State() == TDataSetState::dsEdit || source_->State() == TDataSetState::dsInsert);
    if (editing == editing_)
        return;
    editing_ = editing;
    emit editingChange();
}

bool TFieldDataLink::CanModify() const {
    return !readOnly_ && field_ && field_->CanModify();
}

bool TFieldDataLink::Edit() {
    if (CanModify() && source_)
        source_->Edit();
    // The result is editing_ as it stands after the request, so it is true only if the source's
    // state notice has already reached this link.
    return editing_;
}

void TFieldDataLink::RecordChanged() {
    emit dataChange();
    // The mark is cleared after the control has had its reload notice, so the reloaded content
    // counts as unmodified.
    modified_ = false;
}

void TFieldDataLink::Release() {
    if (editing_)
        UpdateRecord();
}

void TFieldDataLink::UpdateRecord() {
    if (!modified_)
        return;
    if (field_)
        emit updateData();
    modified_ = false;
}

} // namespace velna::datagrid
