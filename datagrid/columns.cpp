/*
 * Implements grid columns whose settings follow the owning grid until set explicitly, the
 * collection holding them, and that collection's saving and loading. Each TColumn keeps a set of
 * explicit flags, shared with its title: a getter returns the stored field when its flag is set,
 * otherwise a default derived from the grid. Font edits reach the column or title through OnChange
 * handlers that mark the font explicit, so refreshes from a default go through AssignQuietly.
 * TDataGridColumns owns the columns, gives each an internal column number, merges change notices
 * between BeginUpdate and EndUpdate, and loads a set into a temporary collection before copying it
 * over the current one.
 */
#include "datagrid/columns.h"

#include "datagrid/column_stream.h"
#include "datagrid/grid_error.h"
#include "datagrid/tndatagrid.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <algorithm>

namespace velna::datagrid {

namespace {

// Default colour of a column without a grid.
const QColor kWindowColor(Qt::white);

// Assigns a font without giving its change notice: a font that follows its default never
// becomes explicit by being refreshed.
void AssignQuietly(TFont& font, const TFont& source) {
    // The handler is moved out for the assignment and put back, so Assign's notice reaches
    // nothing.
    auto notice = std::move(font.OnChange);
    font.OnChange = nullptr;
    font.Assign(source);
    font.OnChange = std::move(notice);
}

// Holds the grid's SyncLock for a scope: columns made and dropped in it leave the grid's
// column count alone.
class HeldSyncLock {
public:
    explicit HeldSyncLock(TNDataGrid* grid) : grid_(grid) {
        if (grid_)
            grid_->RaiseSyncLock();
    }
    ~HeldSyncLock() {
        if (grid_)
            grid_->LowerSyncLock();
    }
    // Not copyable, so each raise is matched by exactly one lower.
    HeldSyncLock(const HeldSyncLock&) = delete;
    HeldSyncLock& operator=(const HeldSyncLock&) = delete;

private:
    TNDataGrid* grid_;
};

// A short write counts as a failure.
void WriteAll(QIODevice& stream, const QByteArray& bytes) {
    if (stream.write(bytes) != bytes.size())
        throw GridError("Stream write error");
}

} // namespace

// ---- TColumnTitle ----

TColumnTitle::TColumnTitle(TColumn* column) : column_(column) {
    // The handler is attached after the first assignment, so a new title's font does not start out
    // explicit.
    font_.Assign(DefaultFont());
    font_.OnChange = [this] { FontChanged(); };
}

// The title's flags live in its column's set.
TAlignment TColumnTitle::Alignment() const {
    return column_->explicit_.testFlag(TColumnValue::cvTitleAlignment) ? alignment_
                                                                       : DefaultAlignment();
}

void TColumnTitle::SetAlignment(TAlignment value) {
    column_->SetExplicit(alignment_, value, TColumnValue::cvTitleAlignment);
}

QString TColumnTitle::Caption() const {
    return column_->explicit_.testFlag(TColumnValue::cvTitleCaption) ? caption_ : DefaultCaption();
}

void TColumnTitle::SetCaption(const QString& value) {
    column_->SetExplicit(caption_, value, TColumnValue::cvTitleCaption);
}

// Without a grid the title follows its column's own font.
const TFont& TColumnTitle::DefaultFont() const {
    if (TNDataGrid* grid = column_->Grid())
        return grid->Font();
    return column_->font_;
}

// Refreshed lazily from the default on each access unless explicit; edits through the returned
// reference fire OnChange, which marks it explicit.
TFont& TColumnTitle::Font() {
    if (!column_->explicit_.testFlag(TColumnValue::cvTitleFont)) {
        const TFont& def = DefaultFont();
        if (!font_.SameAs(def))
            AssignQuietly(font_, def);
    }
    return font_;
}

// The cvTitleFont flag and the change notice come from FontChanged, reached through the change
// notice that Assign gives.
void TColumnTitle::SetFont(const TFont& font) {
    font_.Assign(font);
}

void TColumnTitle::FontChanged() {
    column_->explicit_ |= TColumnValue::cvTitleFont;
    column_->Changed(true);
}

void TColumnTitle::RefreshDefaultFont() {
    if (!column_->explicit_.testFlag(TColumnValue::cvTitleFont))
        AssignQuietly(font_, DefaultFont());
}

// Copies only values the source set explicitly; values it inherited stay inherited here too.
void TColumnTitle::Assign(const TColumnTitle& source) {
    if (&source == this)
        return;
    const TColumnValues from = source.column_->explicit_;
    if (from.testFlag(TColumnValue::cvTitleAlignment))
        SetAlignment(source.alignment_);
    if (from.testFlag(TColumnValue::cvTitleCaption))
        SetCaption(source.caption_);
    if (from.testFlag(TColumnValue::cvTitleFont))
        SetFont(source.font_);
}

// Whether the font was explicit decides if the notice covers all columns.
void TColumnTitle::RestoreDefaults() {
    const bool fontWasExplicit = column_->explicit_.testFlag(TColumnValue::cvTitleFont);
    column_->explicit_ &=
        ~TColumnValues(TColumnValue::cvTitleColor | TColumnValue::cvTitleCaption |
                       TColumnValue::cvTitleAlignment | TColumnValue::cvTitleFont);
    caption_.clear();
    RefreshDefaultFont();
    column_->Changed(fontWasExplicit);
}

// ---- TColumn ----

TColumn::TColumn(TDataGridColumns* collection) : collection_(collection) {
    // Taken before the handler is attached, so it does not count as explicit; the title is made
    // afterwards, since its default may read font_.
    if (TNDataGrid* grid = Grid())
        font_.Assign(grid->Font());
    font_.OnChange = [this] { FontChanged(); };
    title_ = std::make_unique<TColumnTitle>(this);
}

TColumn::~TColumn() {
    font_.OnChange = nullptr;
    title_.reset();
}

TNDataGrid* TColumn::Grid() const {
    return collection_ ? collection_->Grid() : nullptr;
}

int TColumn::Index() const {
    return collection_ ? collection_->IndexOf(this) : -1;
}

void TColumn::Changed(bool allColumns) {
    if (collection_)
        collection_->Changed(allColumns ? nullptr : this);
}

TAlignment TColumn::Alignment() const {
    return explicit_.testFlag(TColumnValue::cvAlignment) ? alignment_ : DefaultAlignment();
}

// Skips only a repeat of an explicit value: setting a value equal to the inherited default still
// pins it, so SetColor(white) under a white grid keeps white after the grid turns grey.
template <typename T> void TColumn::SetExplicit(T& field, const T& value, TColumnValue member) {
    if (explicit_.testFlag(member) && value == field)
        return;
    field = value;
    explicit_ |= member;
    Changed();
}

void TColumn::SetAlignment(TAlignment value) {
    SetExplicit(alignment_, value, TColumnValue::cvAlignment);
}

QColor TColumn::DefaultColor() const {
    if (TNDataGrid* grid = Grid())
        return grid->Color();
    return kWindowColor;
}

QColor TColumn::Color() const {
    return explicit_.testFlag(TColumnValue::cvColor) ? color_ : DefaultColor();
}

void TColumn::SetColor(const QColor& value) {
    SetExplicit(color_, value, TColumnValue::cvColor);
}

const TFont& TColumn::DefaultFont() const {
    if (TNDataGrid* grid = Grid())
        return grid->Font();
    // Without a grid the default is font_ itself.
    return font_;
}

TFont& TColumn::Font() {
    if (!explicit_.testFlag(TColumnValue::cvFont)) {
        const TFont& def = DefaultFont();
        // The address test covers the detached case, where def is font_; a difference in colour
        // alone triggers no refresh.
        if (&def != &font_ && !font_.SameApartFromColor(def))
            AssignQuietly(font_, def);
    }
    return font_;
}

void TColumn::SetFont(const TFont& font) {
    font_.Assign(font);
    explicit_ |= TColumnValue::cvFont;
    Changed();
}

// The title's default may be this font, so it is refreshed too.
void TColumn::FontChanged() {
    explicit_ |= TColumnValue::cvFont;
    title_->RefreshDefaultFont();
    Changed();
}

void TColumn::RefreshDefaultFont() {
    if (!explicit_.testFlag(TColumnValue::cvFont)) {
        const TFont& def = DefaultFont();
        if (&def != &font_)
            AssignQuietly(font_, def);
    }
}

// Read-only by default unless the grid allows editing; always read-only without a grid.
bool TColumn::DefaultReadOnly() const {
    if (TNDataGrid* grid = Grid())
        return !grid->Options().testFlag(StringGrid::goEditing);
    return true;
}

bool TColumn::ReadOnly() const {
    return explicit_.testFlag(TColumnValue::cvReadOnly) ? readOnly_ : DefaultReadOnly();
}

void TColumn::SetReadOnly(bool value) {
    SetExplicit(readOnly_, value, TColumnValue::cvReadOnly);
}

// Has no explicit flag; only a real change notifies.
void TColumn::SetButtonStyle(TColumnButtonStyle style) {
    if (style == buttonStyle_)
        return;
    buttonStyle_ = style;
    Changed();
}

// A new format clears the display mask; setting the same format keeps it.
void TColumn::SetFormat(TColumnFormat format) {
    if (format == format_)
        return;
    format_ = format;
    displayMask_.clear();
    Changed();
}

void TColumn::SetDisplayMask(const QString& mask) {
    displayMask_ = mask;
    Changed();
}

// Null drops the list, otherwise the list is copied; gives no change notice.
void TColumn::SetPickList(const QStringList* list) {
    if (!list)
        pickList_.reset();
    else
        pickList_ = *list;
}

// Runs in an update batch whose end the local guard calls even if a setter throws, so the notices
// merge into one; RestoreDefaults first leaves unset every flag the source lacks.
void TColumn::Assign(const TColumn& source) {
    if (&source == this)
        return;
    if (collection_)
        collection_->BeginUpdate();
    struct EndUpdate {
        TDataGridColumns* c;
        ~EndUpdate() {
            if (c)
                c->EndUpdate();
        }
    } end{collection_};
    RestoreDefaults();
    const TColumnValues from = source.explicit_;
    if (from.testFlag(TColumnValue::cvColor))
        SetColor(source.color_);
    if (from.testFlag(TColumnValue::cvFont))
        SetFont(source.font_);
    if (from.testFlag(TColumnValue::cvAlignment))
        SetAlignment(source.alignment_);
    if (from.testFlag(TColumnValue::cvReadOnly))
        SetReadOnly(source.readOnly_);
    title_->Assign(*source.title_);
    // Copied directly, with no notice.
    dropDownRows_ = source.dropDownRows_;
    SetButtonStyle(source.buttonStyle_);
    if (source.pickList_)
        SetPickList(&*source.pickList_);
    SetPopupMenu(source.popupMenu_);
    // Everything a column-set stream holds, so that a load or SetColumns loses no setting.
    editMask_ = source.editMask_;
    maxLength_ = source.maxLength_;
    limitToList_ = source.limitToList_;
    // Format goes before the display mask, since SetFormat clears the mask.
    SetFormat(source.format_);
    SetDisplayMask(source.displayMask_);
}

void TColumn::RestoreDefaults() {
    const bool fontWasExplicit = explicit_.testFlag(TColumnValue::cvFont);
    // The title resets before explicit_ is cleared and the font refreshes after, when it no longer
    // counts as explicit.
    title_->RestoreDefaults();
    explicit_ = {};
    RefreshDefaultFont();
    pickList_.reset();
    buttonStyle_ = cbsAuto;
    Changed(fontWasExplicit);
}

// ---- TDataGridColumns ----

TDataGridColumns::TDataGridColumns(TNDataGrid* grid) : grid_(grid) {}

// The columns go with their grid: nothing is left to keep in step, so they are dropped
// without the grid's column-count updates (which could throw from a destructor).
TDataGridColumns::~TDataGridColumns() {
    // The count is never lowered again, so any notice during teardown only sets pendingNotice_.
    ++updateCount_;
    items_.clear();
}

// Bounds-checked; the error names the index.
TColumn& TDataGridColumns::Items(int index) const {
    if (index < 0 || index >= Count())
        throw GridError("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[index];
}

int TDataGridColumns::IndexOf(const TColumn* column) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[i].get() == column)
            return i;
    return -1;
}

// Columns created in order count 0, 1, 2 and so on. One added after a column in the middle
// was destroyed still gets a number no other column has: two columns with one number would
// show and store one field.
TColumn& TDataGridColumns::Add() {
    // Recomputed only after a deletion may have freed the top number: with 0, 1, 2, deleting 2
    // makes the next Add reuse 2, while deleting 1 leaves the next at 3.
    if (nextInternalColStale_) {
        nextInternalCol_ = 0;
        for (const auto& item : items_)
            nextInternalCol_ = std::max(nextInternalCol_, item->internalCol_ + 1);
        nextInternalColStale_ = false;
    }
    return AddColumn(nextInternalCol_);
}

// Used directly by Assign to keep existing numbers; the grid's column count follows every add.
TColumn& TDataGridColumns::AddColumn(int internalCol) {
    items_.push_back(std::unique_ptr<TColumn>(new TColumn(this)));
    TColumn& column = *items_.back();
    column.internalCol_ = internalCol;
    if (!nextInternalColStale_)
        nextInternalCol_ = std::max(nextInternalCol_, internalCol + 1);
    if (grid_)
        grid_->SetColumnCount(Count());
    Changed(nullptr);
    return column;
}

// The column goes before the grid's count follows, so that a data-aware grid reloads with
// the columns that stay.
void TDataGridColumns::Delete(int index) {
    // Marks the counter stale only when the removed column may hold the highest number.
    if (Items(index).internalCol_ + 1 >= nextInternalCol_)
        nextInternalColStale_ = true;
    items_.erase(items_.begin() + index);
    if (grid_)
        grid_->SetColumnCount(Count());
    Changed(nullptr);
}

// Deletes from the end; the notices merge into one, though each Delete still updates the grid's
// column count.
void TDataGridColumns::Clear() {
    BeginUpdate();
    while (!items_.empty())
        Delete(Count() - 1);
    EndUpdate();
}

void TDataGridColumns::Move(int fromIndex, int toIndex) {
    // Both calls only validate the indices, throwing for either one out of range.
    Items(fromIndex);
    Items(toIndex);
    if (fromIndex == toIndex)
        return;
    auto item = std::move(items_[fromIndex]);
    items_.erase(items_.begin() + fromIndex);
    items_.insert(items_.begin() + toIndex, std::move(item));
    Changed(nullptr);
}

void TDataGridColumns::BeginUpdate() {
    ++updateCount_;
}

void TDataGridColumns::EndUpdate() {
    // The merged notice goes out once, when the outermost batch ends and something changed, for
    // all columns.
    if (--updateCount_ == 0 && pendingNotice_) {
        pendingNotice_ = false;
        Update(nullptr);
    }
}

void TDataGridColumns::Changed(TColumn* item) {
    if (updateCount_ > 0)
        pendingNotice_ = true;
    else
        Update(item);
}

void TDataGridColumns::Update(TColumn*) {
    if (grid_)
        grid_->InvalidateGrid();
}

// Keeps this collection's internal numbers by position: with 4 and 7 before and three source
// columns, Clear marks the counter stale, AddColumn reuses 4 and 7, and Add recomputes to give 8.
void TDataGridColumns::Assign(const TDataGridColumns& source) {
    if (&source == this)
        return;
    std::vector<int> internalCols;
    internalCols.reserve(items_.size());
    for (const auto& item : items_)
        internalCols.push_back(item->internalCol_);
    BeginUpdate();
    struct EndUpdate {
        TDataGridColumns* c;
        ~EndUpdate() { c->EndUpdate(); }
    } end{this};
    Clear();
    for (std::size_t i = 0; i < source.items_.size(); ++i) {
        TColumn& column = i < internalCols.size() ? AddColumn(internalCols[i]) : Add();
        column.Assign(*source.items_[i]);
    }
}

void TDataGridColumns::RestoreDefaults() {
    BeginUpdate();
    for (auto& item : items_)
        item->RestoreDefaults();
    EndUpdate();
}

QByteArray TDataGridColumns::Save() const {
    TColumnsWrapper holder;
    // The holder takes a non-const pointer, though encoding only reads the columns.
    holder.SetColumns(const_cast<TDataGridColumns*>(this));
    return EncodeColumnSet(holder);
}

qsizetype TDataGridColumns::Load(const QByteArray& bytes) {
    // Menus are looked up from the grid's window.
    return LoadSet([&](TColumnsWrapper& holder) { return DecodeColumnSet(bytes, holder, grid_); });
}

// Assign runs under the sync lock so its adds and deletes leave the grid's count alone; the count
// is set once, after the lock drops.
void TDataGridColumns::ReplaceWith(const TDataGridColumns& source) {
    {
        HeldSyncLock lock(grid_);
        Assign(source);
    }
    if (grid_)
        grid_->SetColumnCount(Count());
}

// If decode throws, the temporary collection is discarded and this one is untouched.
qsizetype TDataGridColumns::LoadSet(const std::function<qsizetype(TColumnsWrapper&)>& decode) {
    // The temporary columns take their defaults from this grid; a set that does not decode
    // leaves the current one as it was.
    std::unique_ptr<TDataGridColumns> loaded =
        grid_ ? grid_->CreateColumns() : std::make_unique<TDataGridColumns>(nullptr);
    qsizetype used = 0;
    {
        HeldSyncLock lock(grid_);
        TColumnsWrapper holder;
        holder.SetColumns(loaded.get());
        used = decode(holder);
    }
    ReplaceWith(*loaded);
    return used;
}

void TDataGridColumns::SaveToStream(QIODevice& stream) const {
    WriteAll(stream, Save());
}

void TDataGridColumns::LoadFromStream(QIODevice& stream) {
    // Reads only the set's bytes, leaving whatever follows in the stream; the count consumed is
    // discarded here.
    LoadSet([&](TColumnsWrapper& holder) { return DecodeColumnSet(stream, holder, grid_); });
}

// The set is encoded before the file is touched and written beside it; only a complete,
// flushed copy is renamed over the old file, so a refused set or a failed write keeps it.
void TDataGridColumns::SaveToFile(const QString& fileName) const {
    const QByteArray bytes = Save();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw GridError(("Cannot create file " + fileName).toStdString());
    WriteAll(file, bytes);
    // A failed flush throws before commit, so the old file stays in place.
    if (!file.flush())
        throw GridError("Stream write error");
    if (!file.commit())
        throw GridError(("Cannot create file " + fileName).toStdString());
}

// Bytes after the set in the file are left unread.
void TDataGridColumns::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw GridError(("Cannot open file " + fileName).toStdString());
    LoadFromStream(file);
}

} // namespace velna::datagrid
