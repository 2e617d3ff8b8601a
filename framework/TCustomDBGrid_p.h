#pragma once

#include "data/TDataLink.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHeaderView>
#include <QTableView>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace clientpick {
class TCustomDBGrid;
}

namespace clientpick::detail {

// The grid's observer of its data source: the dataset's notices become the grid's updates.
class GridLink : public TDataLink {
public:
    explicit GridLink(TCustomDBGrid& grid)
        : m_grid(grid)
    {
    }

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void CurrentRowCentred() override;

private:
    TCustomDBGrid& m_grid;
};

// The dataset's rows as a Qt table, read in place: a cell becomes text only when the view asks for
// it, which it does for the cells that it paints.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(TCustomDBGrid& grid)
        : m_grid(grid)
    {
    }

    // Tells the view that everything changed.
    void Reset();
    // Tells the view that the cells of one row changed.
    void RowChanged(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    TCustomDBGrid& m_grid;
};

// Widths of texts in one font, each measured once. A grid's default column widths look at the first
// rows of every opening, and many of their texts come back (classes, sales names, amounts, the rows
// of a group seen before); shaping a text is what measuring costs. Changing the font forgets all.
class TextWidths {
public:
    // The horizontal advance of text in font, as QFontMetrics(font).horizontalAdvance gives it.
    int Width(const QFont& font, const std::string& text);

private:
    // Enough for the texts of many openings; past it the widths start over.
    static constexpr std::size_t kMaxTexts = 20000;

    QFont m_font;
    std::unique_ptr<QFontMetrics> m_metrics;
    std::unordered_map<std::string, int> m_widths;
};

// The row indicator left of the rows: a mark at the current row (an arrow while browsing, a bar while
// the row is edited, a star for an inserted row).
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(TCustomDBGrid& grid, QWidget* parent);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TCustomDBGrid& m_grid;
};

// The grid's widget: it holds the view and, for some kinds, scroll bars; it tells the grid its size.
class GridFrame : public QWidget {
public:
    // Runs for every change of size.
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The table itself: its own scroll bars are off, and the operator's moves go to the grid, which moves
// the dataset.
class GridView : public QTableView {
public:
    explicit GridView(TCustomDBGrid& grid);

    // The number of rows that fit the viewport.
    int VisibleRows() const;
    // Runs for every change of the viewport's size.
    std::function<void()> viewportResized;
    // Lays the headers and the scroll range out again when they are not for the viewport's size.
    void SettleGeometry();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // Typing never jumps to a row: a grid's rows move only through the dataset.
    void keyboardSearch(const QString&) override { }
    // Tells assistive technology of the new current cell only while the grid has the focus, as the
    // active descendant and the focused cell, and as the selected cell while it is shown without it;
    // Qt's table view tells it always, so that every grid's move (the customer list following the
    // group grid, a grid on a hidden page) claimed the focus.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    TCustomDBGrid& m_grid;
    int m_wheelDelta = 0;
};

} // namespace clientpick::detail
