/*
 * Presents a grid to assistive technology as a table whose children are its cells. Lookups by
 * child number, screen point, focus or selection end in cellAt(), which creates a cell's interface
 * on first request and keeps its id in m_cells until ForgetCells() drops them all. A cell stores
 * only its row and column and asks the view for everything else at each call, so its answers
 * follow the grid. NotifyCurrentCell() reports a move by the child number that child() and
 * indexOfChild() agree on.
 */
#include "framework/TableAccessible_p.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace clientpick::detail {

TableAccessible::TableAccessible(QTableView* view)
    : QAccessibleWidget(view, QAccessible::Table)
{
}

TableAccessible::~TableAccessible()
{
    // The cells are registered with QAccessible, which keeps them by id; without this they would
    // stay registered after their table is gone.
    ForgetCells();
}

int TableAccessible::rowCount() const
{
    const QAbstractItemModel* model = View()->model();
    return model ? model->rowCount(View()->rootIndex()) : 0;
}

int TableAccessible::columnCount() const
{
    const QAbstractItemModel* model = View()->model();
    return model ? model->columnCount(View()->rootIndex()) : 0;
}

int TableAccessible::childCount() const
{
    return rowCount() * columnCount();
}

QAccessibleInterface* TableAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount())
        return nullptr;
    // With 4 columns, child 9 is row 9 / 4 = 2, column 9 % 4 = 1; indexOfChild() turns it back
    // into 2 * 4 + 1 = 9.
    return cellAt(index / columns, index % columns);
}

int TableAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // A child of another parent is refused, since its row and column would be counted in another
    // table.
    if (!child || child->parent() != this)
        return -1;
    const QAccessibleTableCellInterface* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    return cell ? cell->rowIndex() * columnCount() + cell->columnIndex() : -1;
}

QAccessibleInterface* TableAccessible::childAt(int x, int y) const
{
    // indexAt() expects viewport coordinates; mapping to the view instead would be off by the size
    // of the headers.
    const QPoint local = View()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = View()->indexAt(local);
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* TableAccessible::focusChild() const
{
    const QModelIndex current = View()->currentIndex();
    if (!View()->hasFocus() || !current.isValid())
        return nullptr;
    return cellAt(current.row(), current.column());
}

void* TableAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The table part is a second base class at its own address inside the object, so the cast must
    // come before the pointer turns into void*.
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* TableAccessible::cellAt(int row, int column) const
{
    // The range is checked before the cache, so a place outside the present table gives null.
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    const auto key = std::make_pair(row, column);
    if (const auto found = m_cells.constFind(key); found != m_cells.constEnd())
        return QAccessible::accessibleInterface(found.value());
    auto* cell = new TableCellAccessible(View(), row, column);
    // Registering hands the cell over to QAccessible, so the hash keeps an id and not an owning
    // pointer. Later requests for the same place get the same object.
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int TableAccessible::CurrentRow() const
{
    const QModelIndex current = View()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

int TableAccessible::selectedCellCount() const
{
    // The whole current row counts as selected: with 5 columns that is 5 cells, or 0 without a
    // current row.
    return CurrentRow() < 0 ? 0 : columnCount();
}

QList<QAccessibleInterface*> TableAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    const int row = CurrentRow();
    for (int column = 0; row >= 0 && column < columnCount(); ++column)
        cells.append(cellAt(row, column));
    return cells;
}

QString TableAccessible::columnDescription(int column) const
{
    const QAbstractItemModel* model = View()->model();
    return model ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

QString TableAccessible::rowDescription(int) const
{
    // The rows carry no headings: the indicator left of them only marks the current row.
    return {};
}

int TableAccessible::selectedRowCount() const
{
    return CurrentRow() < 0 ? 0 : 1;
}

QList<int> TableAccessible::selectedRows() const
{
    const int row = CurrentRow();
    return row < 0 ? QList<int>() : QList<int> { row };
}

bool TableAccessible::isRowSelected(int row) const
{
    // Without the first test, row -1 would equal the -1 that CurrentRow() returns when there is no
    // current row.
    return row >= 0 && row == CurrentRow();
}

void TableAccessible::modelChange(QAccessibleTableModelChangeEvent*)
{
    ForgetCells();
}

void TableAccessible::ForgetCells()
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    // The ids are dead after the loop; if they stayed in the hash, cellAt() would find them and
    // get no interface back.
    m_cells.clear();
}

TableCellAccessible::TableCellAccessible(QTableView* view, int row, int column)
    : PartAccessible(view)
    , m_view(view)
    , m_row(row)
    , m_column(column)
{
}

// Built anew at each call, because a model index must not be kept across model changes. The result
// is invalid once the view or its model is gone or the place no longer exists, and the other
// methods test for that first.
QModelIndex TableCellAccessible::Index() const
{
    if (!m_view || !m_view->model())
        return {};
    return m_view->model()->index(m_row, m_column, m_view->rootIndex());
}

bool TableCellAccessible::isValid() const
{
    return Index().isValid();
}

QString TableCellAccessible::text(QAccessible::Text t) const
{
    const QModelIndex index = Index();
    if (!index.isValid())
        return {};
    switch (t) {
    case QAccessible::Name: {
        const QVariant spoken = index.data(Qt::AccessibleTextRole);
        // A valid accessible text wins even when it is an empty string; the shown text serves only
        // when the model supplies none.
        return spoken.isValid() ? spoken.toString() : index.data(Qt::DisplayRole).toString();
    }
    case QAccessible::Description:
        return index.data(Qt::AccessibleDescriptionRole).toString();
    default:
        return {};
    }
}

QRect TableCellAccessible::rect() const
{
    const QModelIndex index = Index();
    if (!index.isValid())
        return {};
    const QRect local = m_view->visualRect(index);
    // visualRect() is in viewport coordinates, while accessibility rectangles are in screen
    // coordinates; only the corner needs mapping, the size stays.
    return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
}

bool TableCellAccessible::isSelected() const
{
    // Only the rows are compared, so each cell of the current row is selected, whatever column is
    // current.
    return m_view && m_view->currentIndex().isValid() && m_view->currentIndex().row() == m_row;
}

QAccessible::State TableCellAccessible::state() const
{
    QAccessible::State s;
    const QModelIndex index = Index();
    if (!index.isValid()) {
        s.invalid = true;
        // Must return here: the index is also invalid when the view is gone, and the lines below
        // use m_view.
        return s;
    }
    s.selectable = true;
    s.focusable = true;
    s.selected = isSelected();
    // Focused only while the grid itself has the keyboard focus: the current cell of any other grid
    // is where that grid stands, not where the operator types.
    s.focused = m_view->hasFocus() && m_view->currentIndex() == index;
    if (!m_view->isEnabled())
        s.disabled = true;
    // A cell scrolled out of the viewport is invisible too, even though the grid itself is shown.
    if (!m_view->isVisible() || !m_view->viewport()->rect().intersects(m_view->visualRect(index)))
        s.invisible = true;
    if (!(index.flags() & Qt::ItemIsEditable))
        s.readOnly = true;
    return s;
}

void* TableCellAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
}

void NotifyCurrentCell(QTableView& view)
{
    const QModelIndex current = view.currentIndex();
    if (!QAccessible::isActive() || !current.isValid() || !view.isVisible())
        return;
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
    QAccessibleInterface* cell = cells ? cells->cellAt(current.row(), current.column()) : nullptr;
    const int child = cell ? table->indexOfChild(cell) : -1;
    // A negative child number in an event stands for the view itself, so without a cell no event
    // is sent.
    if (child < 0)
        return;
    QAccessibleEvent descendant(&view, QAccessible::ActiveDescendantChanged);
    descendant.setChild(child);
    QAccessible::updateAccessibility(&descendant);
    QAccessibleEvent told(&view, view.hasFocus() ? QAccessible::Focus : QAccessible::SelectionAdd);
    told.setChild(child);
    QAccessible::updateAccessibility(&told);
}

} // namespace clientpick::detail
