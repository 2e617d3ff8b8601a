#pragma once

#include "framework/PartAccessible_p.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTableView>
#include <utility>

// A grid as assistive technology reads it: a table whose children are its cells, row by row, with
// the table and selection parts of the Table interface.
//
// Qt's own interface for a table view says that the current cell has the focus and that only the
// selected cells are selected: every grid of a window then claims the focus at once (the customer
// grid following the group grid, a grid on a hidden page), and a grid that selects single cells
// reports no selected row. Here a cell is focused only while the view itself has the keyboard focus,
// and the current row is the selected row, as the grid shows it.
namespace clientpick::detail {

class TableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TableAccessible(QTableView* view);
    ~TableAccessible() override;
    TableAccessible(const TableAccessible&) = delete;
    TableAccessible& operator=(const TableAccessible&) = delete;

    QTableView* View() const { return static_cast<QTableView*>(widget()); }

    // QAccessibleInterface: the children are the cells, child row * columns + column.
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    // The current row is the dataset's: assistive technology moves it by the grid's keys only.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Any change of rows or columns forgets the cells' interfaces: their places no longer hold.
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The row that the grid shows as current, or -1.
    int CurrentRow() const;

private:
    void ForgetCells();

    mutable QHash<std::pair<int, int>, QAccessible::Id> m_cells;
};

// One cell of a grid: its text is the shown text of the cell.
class TableCellAccessible : public PartAccessible, public QAccessibleTableCellInterface {
public:
    TableCellAccessible(QTableView* view, int row, int column);

    bool isValid() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableCellInterface.
    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QModelIndex Index() const;

    QPointer<QTableView> m_view;
    int m_row;
    int m_column;
};

// Tells assistive technology that the grid's current cell moved: while the view has the keyboard
// focus, as the active descendant and the focused cell; while it is shown without the focus, as the
// newly selected cell (the row that a search found, the customers following their group); a grid on
// a hidden page tells nothing.
void NotifyCurrentCell(QTableView& view);

} // namespace clientpick::detail
