#pragma once

#include "framework/TDBGridColumns.h"
#include "framework/TWinControl.h"

#include <memory>
#include <string>
#include <vector>

class QScrollBar;

namespace clientpick {

class TClientDataSet;
class TDataSource;
class TField;

namespace detail {
class GridLink;
class GridModel;
class GridView;
class TextWidths;
} // namespace detail

// The options of a data grid, as a set of bits.
enum TDBGridOption : unsigned {
    dgEditing = 1 << 0, // cells can be edited in place
    dgAlwaysShowEditor = 1 << 1,
    dgTitles = 1 << 2, // a title row over the columns
    dgIndicator = 1 << 3, // a row indicator left of the rows, marking the current row
    dgColumnResize = 1 << 4, // the operator can resize columns
    dgColLines = 1 << 5, // lines between columns
    dgRowLines = 1 << 6, // lines between rows
    dgTabs = 1 << 7, // Tab moves between cells
    dgRowSelect = 1 << 8,
    dgAlwaysShowSelection = 1 << 9,
    dgConfirmDelete = 1 << 10,
    dgCancelOnExit = 1 << 11,
    dgMultiSelect = 1 << 12,
};
using TDBGridOptions = unsigned;

// The options a data grid starts with.
inline constexpr TDBGridOptions kDefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines
    | dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

// A grid over the dataset of a data source: one row per row of the dataset, one column per designed
// column (or per field when none is designed), the current row of the dataset as its current row.
//
// The grid reads the dataset's rows in place and turns into text only the cells that it paints, so a
// grid over a million rows opens and scrolls without delay. Every move that the operator makes in the
// grid goes through the dataset's own moves, so the dataset's scroll events run for them as for any
// other move: Up and Down (MoveBy 1), Page Up and Page Down (MoveBy a page), Ctrl+Home and Ctrl+End
// (First, Last), a click on a row (MoveBy the distance), the vertical scroll bar (the same moves) and,
// where the kind allows it, the mouse wheel (MoveBy 1 per notch). Tab moves between cells when dgTabs
// is on, into the next or previous row at the row's ends; past the last cell (before the first, or in
// an empty grid) Tab (Shift+Tab) moves the focus on to the next (previous) control of the tab order,
// as without dgTabs. After a Locate the current row is shown
// near the middle of the visible rows. Editing a cell in place (dgEditing on, ReadOnly off, a field
// that can be modified) edits the dataset's current row and posts it; errors of the dataset are shown.
//
// The scroll bars: a bar is shown only while the content does not fit in its direction (more rows
// than fit, or columns wider than the grid).
class TCustomDBGrid : public TWinControl {
public:
    ~TCustomDBGrid() override;

    // The data source whose dataset is shown, or null.
    TDataSource* DataSource() const;
    // Shows the dataset of another data source.
    void SetDataSource(TDataSource* dataSource);
    // The dataset shown, or null.
    TClientDataSet* DataSet() const;

    // The designed columns.
    TDBGridColumns& Columns() { return m_columns; }
    // The options.
    TDBGridOptions Options() const { return m_options; }
    // Sets the options.
    void SetOptions(TDBGridOptions options);
    // Whether the operator can change cells. Off by default.
    bool ReadOnly() const { return m_readOnly; }
    // Sets ReadOnly.
    void SetReadOnly(bool readOnly);
    // Whether a column's default width comes from its texts alone (the widest among the first rows,
    // and the title) rather than from its field's display width; off by default. For a list whose
    // columns are computed (a prefix of a wide column, a count), whose declared widths say nothing of
    // what they hold.
    bool WidthsFromTexts() const { return m_widthsFromTexts; }
    // Sets WidthsFromTexts.
    void SetWidthsFromTexts(bool fromTexts);
    // The height of a row in pixels.
    int DefaultRowHeight() const { return m_rowHeight; }
    // Sets the height of a row.
    void SetDefaultRowHeight(int height);

    // The columns shown now: how many.
    int ShownColumnCount() const { return static_cast<int>(m_shown.size()); }
    // The title of a shown column.
    std::string ShownColumnTitle(int index) const;
    // The field of a shown column, or null (a designed column whose field the dataset lacks).
    TField* ShownColumnField(int index) const;
    // The width of a shown column in pixels.
    int ShownColumnWidth(int index) const;
    // The number of rows that fit the grid's height.
    int VisibleRowCount() const;
    // The row of the dataset shown at the top of the grid (0-based).
    int TopRow() const;
    // The row shown as current (0-based), or -1 without one.
    int CurrentRow() const;

    QWidget* FocusWidget() const override;

protected:
    // The grid's widget: the view and, for kinds that own them, two scroll bars.
    TCustomDBGrid();

    // The vertical bar that the grid drives, or null (the default).
    virtual QScrollBar* VerticalBar() const { return nullptr; }
    // The horizontal bar that the grid drives, or null (the default).
    virtual QScrollBar* HorizontalBar() const { return nullptr; }
    // Shows or hides a bar; kinds whose bars are controls of their own show those.
    virtual void ShowBar(Qt::Orientation orientation, bool shown)
    {
        (void)orientation;
        (void)shown;
    }
    // Whether the mouse wheel moves the dataset; off by default.
    virtual bool WheelMoves() const { return false; }
    // Re-attaches the grid to its bars after they changed.
    void BarsChanged();
    // Lays the bars out again for the content.
    void UpdateScrollBars();
    // Places the view (and bars of the kind's own) in the grid's widget.
    virtual void LayOutParts();
    // The view.
    detail::GridView& View() const;
    void BoundsChanged() override;
    void UpdateLook() override;
    QWidget* SkinWidget() const override;
    QWidget* TextWidget() const override;

private:
    friend class TColumn;
    friend class TDBGridColumns;
    friend class detail::GridLink;
    friend class detail::GridModel;
    friend class detail::GridView;

    struct ShownColumn {
        TField* field;
        std::string title;
        int width;
    };

    void ColumnsChanged();
    void Rebuild();
    void SyncCurrent(bool centre);
    void RowChanged();
    void MoveTo(int row);
    void MoveBy(int distance);
    void First();
    void Last();
    void VerticalAction(int action);
    bool CanEdit(int column) const;
    void Commit(int row, int column, const std::string& text);
    void ApplyOptions();

    std::unique_ptr<detail::GridLink> m_link;
    std::unique_ptr<detail::TextWidths> m_textWidths;
    detail::GridModel* m_model = nullptr; // owned by the view
    TDBGridColumns m_columns { *this };
    std::vector<ShownColumn> m_shown;
    TDBGridOptions m_options = kDefaultGridOptions;
    bool m_readOnly = false;
    bool m_widthsFromTexts = false;
    int m_rowHeight = 20;
    bool m_updatingBars = false;
    QScrollBar* m_connectedVertical = nullptr;
    QScrollBar* m_connectedHorizontal = nullptr;
};

} // namespace clientpick
