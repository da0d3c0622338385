#pragma once

#include "datagrid/gridtypes.h"

#include <QColor>
#include <QFlags>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace velna::datagrid {

class TNDataGrid;
class TColumn;
class TDataGridColumns;
class TColumnsWrapper;

enum class TColumnValue {
    cvColor = 0x1,
    cvWidth = 0x2,
    cvFont = 0x4,
    cvAlignment = 0x8,
    cvReadOnly = 0x10,
    cvTitleColor = 0x20,
    cvTitleCaption = 0x40,
    cvTitleAlignment = 0x80,
    cvTitleFont = 0x100,
};
Q_DECLARE_FLAGS(TColumnValues, TColumnValue)
Q_DECLARE_OPERATORS_FOR_FLAGS(TColumnValues)

enum TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };
enum TColumnFormat { cfString, cfNumber, cfDate };

// The look of a column's cells in the fixed (title) rows. Caption, alignment and font follow
// their defaults until set; the flags live in the column's ExplicitValues.
class TColumnTitle {
public:
    explicit TColumnTitle(TColumn* column);
    TColumnTitle(const TColumnTitle&) = delete;
    TColumnTitle& operator=(const TColumnTitle&) = delete;

    TColumn* Column() const { return column_; }
    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);
    QString Caption() const;
    void SetCaption(const QString& value);
    TFont& Font();
    void SetFont(const TFont& font);

    TAlignment DefaultAlignment() const { return taLeftJustify; }
    QString DefaultCaption() const { return {}; }
    const TFont& DefaultFont() const;

    void Assign(const TColumnTitle& source);
    void RestoreDefaults();
    void RefreshDefaultFont();

private:
    void FontChanged();

    TColumn* column_;
    QString caption_;
    TFont font_;
    TAlignment alignment_ = taLeftJustify;
};

// One column definition of a TNDataGrid: colour, font, alignment and read-only flag follow
// the grid until set explicitly; format, masks and editor settings are plain values.
class TColumn {
public:
    TColumn(const TColumn&) = delete;
    TColumn& operator=(const TColumn&) = delete;
    ~TColumn();

    TDataGridColumns* Collection() const { return collection_; }
    TNDataGrid* Grid() const;
    int Index() const;

    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);
    QColor Color() const;
    void SetColor(const QColor& value);
    TFont& Font();
    void SetFont(const TFont& font);
    bool ReadOnly() const;
    void SetReadOnly(bool value);

    TAlignment DefaultAlignment() const { return taLeftJustify; }
    QColor DefaultColor() const;
    const TFont& DefaultFont() const;
    bool DefaultReadOnly() const;

    TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
    void SetButtonStyle(TColumnButtonStyle style);
    TColumnFormat Format() const { return format_; }
    void SetFormat(TColumnFormat format);
    QString DisplayMask() const { return displayMask_; }
    void SetDisplayMask(const QString& mask);
    QString EditMask() const { return editMask_; }
    void SetEditMask(const QString& mask) { editMask_ = mask; }
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length) { maxLength_ = length; }
    bool LimitToList() const { return limitToList_; }
    void SetLimitToList(bool on) { limitToList_ = on; }
    unsigned DropDownRows() const { return dropDownRows_; }
    void SetDropDownRows(unsigned rows) { dropDownRows_ = rows; }

    // The pick list reads as empty when the column has none; SetPickList(nullptr) drops it.
    QStringList PickList() const { return pickList_ ? *pickList_ : QStringList(); }
    bool HasPickList() const { return pickList_.has_value(); }
    void SetPickList(const QStringList* list);

    // Opened by a right-button release over the column's cells. The menu belongs to the
    // window; the column forgets it when the menu is destroyed.
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }

    TColumnTitle& Title() { return *title_; }
    const TColumnTitle& Title() const { return *title_; }
    void SetTitle(const TColumnTitle& title) { title_->Assign(title); }

    TColumnValues ExplicitValues() const { return explicit_; }
    int InternalCol() const { return internalCol_; }

    // Takes every setting of Source; what follows a default in Source follows this grid's
    // default here.
    void Assign(const TColumn& source);
    void RestoreDefaults();
    void RefreshDefaultFont();

private:
    friend class TDataGridColumns;
    friend class TColumnTitle;
    explicit TColumn(TDataGridColumns* collection);
    void FontChanged();
    void Changed(bool allColumns = false);
    // A setting that follows its default until set: setting it marks it explicit, and only a
    // new value for one already explicit is no change.
    template <typename T> void SetExplicit(T& field, const T& value, TColumnValue member);

    TDataGridColumns* collection_;
    QColor color_;
    bool limitToList_ = false;
    QString editMask_;
    int maxLength_ = 0;
    TColumnFormat format_ = cfString;
    QString displayMask_;
    std::unique_ptr<TColumnTitle> title_;
    TFont font_;
    std::optional<QStringList> pickList_;
    QPointer<QMenu> popupMenu_;
    unsigned dropDownRows_ = 7;
    TColumnButtonStyle buttonStyle_ = cbsAuto;
    TAlignment alignment_ = taLeftJustify;
    bool readOnly_ = false;
    TColumnValues explicit_;
    int internalCol_ = 0;
};

// The grid's ordered collection of column definitions. Adding or destroying a column moves
// the grid's ColCount along (unless the grid's SyncLock is raised).
class TDataGridColumns {
public:
    explicit TDataGridColumns(TNDataGrid* grid);
    TDataGridColumns(const TDataGridColumns&) = delete;
    TDataGridColumns& operator=(const TDataGridColumns&) = delete;
    ~TDataGridColumns();

    TNDataGrid* Grid() const { return grid_; }
    int Count() const { return int(items_.size()); }
    TColumn& operator[](int index) const { return Items(index); }
    TColumn& Items(int index) const;
    void SetColumn(int index, const TColumn& column) { Items(index).Assign(column); }
    int IndexOf(const TColumn* column) const;

    TColumn& Add();
    void Delete(int index);
    void Clear();
    void Move(int fromIndex, int toIndex);

    void BeginUpdate();
    void EndUpdate();
    // One notice for the column, or for every column when Item is null.
    void Changed(TColumn* item);

    // Replaces every column by a copy of Source's, within one update. The column at each
    // place keeps the InternalCol of the one it replaces (the field it shows in a data-aware
    // grid, also after columns were moved); places the new set adds get new ones.
    void Assign(const TDataGridColumns& source);
    // The same with the grid's SyncLock held while the columns are replaced, after which the
    // grid's column count is set to the new count in one step: the fixed columns and the
    // widths of the columns that stay are kept (a column-set load and SetColumns).
    void ReplaceWith(const TDataGridColumns& source);
    void RestoreDefaults();

    // Column-set files and streams. A load that fails leaves the current set as it was and
    // raises GridError with the reason; a load reads the set's own bytes and leaves what
    // follows in the stream. A save raises GridError for a set that would not load, before
    // it writes a byte; a file is replaced only by a complete copy written beside it.
    void SaveToStream(QIODevice& stream) const;
    void LoadFromStream(QIODevice& stream);
    void SaveToFile(const QString& fileName) const;
    void LoadFromFile(const QString& fileName);

    // The encoded column set as bytes, and the decoder behind LoadFromStream, which gives
    // the number of bytes the set took.
    QByteArray Save() const;
    qsizetype Load(const QByteArray& bytes);

private:
    void Update(TColumn* item);
    // Adds a column that shows the field of InternalCol.
    TColumn& AddColumn(int internalCol);
    qsizetype LoadSet(const std::function<qsizetype(TColumnsWrapper&)>& decode);

    TNDataGrid* grid_;
    std::vector<std::unique_ptr<TColumn>> items_;
    // The number the next added column gets: one above the highest of the columns there.
    // Found again only after the column that held the highest went, so that adding many
    // columns takes time in step with their number.
    int nextInternalCol_ = 0;
    bool nextInternalColStale_ = false;
    int updateCount_ = 0;
    bool pendingNotice_ = false;
};

// The holder through which a column set is written and read: its one property is the
// collection, which it refers to and does not own.
class TColumnsWrapper : public QObject {
    Q_OBJECT
public:
    explicit TColumnsWrapper(QObject* owner = nullptr) : QObject(owner) {}
    TDataGridColumns* Columns() const { return columns_; }
    void SetColumns(TDataGridColumns* columns) { columns_ = columns; }

private:
    TDataGridColumns* columns_ = nullptr;
};

} // namespace velna::datagrid
