/*
 * Shows a client dataset in a Qt table view whose current row follows the dataset's. Keys, clicks,
 * the wheel and the scroll bars ask the dataset to move; GridLink then reports the change, and
 * SyncCurrent brings the view to the dataset's row. Rebuild works out the shown columns, which the
 * model reads together with the dataset's rows, so neither model nor view keeps cell text. A
 * finished cell edit goes back through the model's setData to Commit. The grid's outer bars mirror
 * the view's hidden horizontal bar and the dataset's row number.
 */
#include "framework/TCustomDBGrid.h"

#include "framework/TApplication.h"
#include "framework/TControl_p.h"
#include "framework/TCustomDBGrid_p.h"
#include "framework/TableAccessible_p.h"
#include "framework/TextConv.h"

#include "data/TClientDataSet.h"
#include "data/TDataSource.h"
#include "data/TField.h"

#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace clientpick {

namespace {

// The widest default column, in digits, and how many rows its default width looks at.
constexpr int kWidestDefault = 40;
constexpr int kSampledRows = 50;

} // namespace

namespace detail {

namespace {

// Width of the row indicator in pixels.
constexpr int kIndicatorWidth = 12;

// Decides the alignment of a column: these kinds stand at the right of their cells, and any other
// kind at the left.
bool IsNumber(packet::FieldKind kind)
{
    switch (kind) {
    case packet::FieldKind::SmallInt:
    case packet::FieldKind::Integer:
    case packet::FieldKind::LargeInt:
    case packet::FieldKind::Float:
    case packet::FieldKind::Bcd:
        return true;
    default:
        return false;
    }
}

} // namespace

// Measures a text once and then answers from a cache, because Rebuild asks for the same titles and
// sampled texts again and again. The cache holds widths for one font at a time.
int TextWidths::Width(const QFont& font, const std::string& text)
{
    // Widths measured in another font would be wrong, so a change of font drops the metrics and
    // the cached widths together.
    if (!m_metrics || font != m_font) {
        m_font = font;
        m_metrics = std::make_unique<QFontMetrics>(font);
        m_widths.clear();
    }
    if (const auto known = m_widths.find(text); known != m_widths.end())
        return known->second;
    // A full cache is emptied rather than trimmed, which bounds its memory; the cost is only
    // measuring again. Known texts have returned before this point, so only a new text can empty
    // it.
    if (m_widths.size() >= kMaxTexts)
        m_widths.clear();
    const int width = m_metrics->horizontalAdvance(ToQString(text));
    m_widths.emplace(text, width);
    return width;
}

void GridLink::ActiveChanged()
{
    m_grid.Rebuild();
}

void GridLink::DataSetChanged()
{
    m_grid.Rebuild();
}

// Only the current row has changed, so the columns and the model stay as they are. The distance is
// not needed: SyncCurrent reads the row from the dataset.
void GridLink::DataSetScrolled(int)
{
    m_grid.SyncCurrent(false);
}

void GridLink::RecordChanged(TField*)
{
    m_grid.RowChanged();
}

// The state of the dataset shows in the indicator's mark, so the current row is repainted though
// its texts may be the same.
void GridLink::EditingChanged()
{
    m_grid.RowChanged();
}

void GridLink::LayoutChanged()
{
    m_grid.Rebuild();
}

void GridLink::CurrentRowCentred()
{
    m_grid.SyncCurrent(true);
}

// The model holds no data of its own, so nothing happens between the two calls. The reset makes
// the view drop its current cell and selection and ask for the counts again; Rebuild restores the
// current row afterwards with SyncCurrent.
void GridModel::Reset()
{
    beginResetModel();
    endResetModel();
}

void GridModel::RowChanged(int row)
{
    // CurrentRow gives -1 without a current row, and without columns there is no last cell to name
    // in the signal.
    if (row < 0 || row >= rowCount() || columnCount() == 0)
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    if (parent.isValid())
        return 0;
    const TClientDataSet* dataSet = m_grid.DataSet();
    return dataSet && dataSet->Active() ? dataSet->RecordCount() : 0;
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid.ShownColumnCount();
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole)
        return {};
    const TField* field = m_grid.ShownColumnField(index.column());
    // The view can still ask for a row that the dataset no longer has, until the model is reset.
    // Such a row, like a column without a field, gives an empty cell.
    const TClientDataSet* dataSet = m_grid.DataSet();
    if (!field || !dataSet || !dataSet->Active() || index.row() >= dataSet->RecordCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (IsNumber(field->DataType()) ? Qt::AlignRight : Qt::AlignLeft));
    // Only the cells that the view paints come here: the text is made now and not kept.
    return ToQString(dataSet->DisplayTextAt(index.row(), field->Index()));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_grid.ShownColumnCount())
        return ToQString(m_grid.ShownColumnTitle(section));
    // Rows get no header text, so the indicator shows only the mark that IndicatorHeader paints.
    return {};
}

// Editability is decided by column alone here; GridView::edit adds the rule that only the current
// row can be edited.
Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_grid.CanEdit(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole)
        return false;
    // The lambda borrows the arguments by reference, so it relies on Dispatch running it before
    // returning. The result below is true for any edit, whether or not Commit found something to
    // change.
    Application().Dispatch([&] { m_grid.Commit(index.row(), index.column(), FromQString(value.toString())); });
    return true;
}

IndicatorHeader::IndicatorHeader(TCustomDBGrid& grid, QWidget* parent)
    : QHeaderView(Qt::Vertical, parent)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("indicator"));
}

void IndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The style leaves the painter in a state of its own: keep ours around it.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    // Only the dataset's current row carries a mark: a text beam while editing, a star while
    // inserting and an arrow in any other state.
    if (logicalIndex != m_grid.CurrentRow())
        return;
    const TClientDataSet* dataSet = m_grid.DataSet();
    const TDataSetState state = dataSet ? dataSet->State() : TDataSetState::dsInactive;
    // The pen and the antialiasing set for the mark must not carry over to the sections painted
    // next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QColor colour = palette().color(QPalette::ButtonText);
    // For a section 12 wide and 20 high at the origin the centre is (6, 10): the beam runs from y
    // 5 to 15 with bars from x 4 to 8, and the arrow's tip is at (9, 10).
    const QPointF centre = QRectF(rect).center();
    if (state == TDataSetState::dsEdit) {
        painter->setPen(QPen(colour, 1.5));
        painter->drawLine(QPointF(centre.x(), centre.y() - 5), QPointF(centre.x(), centre.y() + 5));
        painter->drawLine(QPointF(centre.x() - 2, centre.y() - 5), QPointF(centre.x() + 2, centre.y() - 5));
        painter->drawLine(QPointF(centre.x() - 2, centre.y() + 5), QPointF(centre.x() + 2, centre.y() + 5));
    } else if (state == TDataSetState::dsInsert) {
        painter->setPen(colour);
        painter->drawText(rect, Qt::AlignCenter, QStringLiteral("*"));
    } else {
        QPainterPath arrow;
        arrow.moveTo(centre.x() - 2.5, centre.y() - 4.5);
        arrow.lineTo(centre.x() + 3, centre.y());
        arrow.lineTo(centre.x() - 2.5, centre.y() + 4.5);
        arrow.closeSubpath();
        painter->fillPath(arrow, colour);
    }
    painter->restore();
}

void GridFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The callback is empty until the grid's constructor sets it and again once the destructor has
    // cleared it.
    if (resized)
        resized();
}

GridView::GridView(TCustomDBGrid& grid)
    : m_grid(grid)
{
    setObjectName(QStringLiteral("view"));
    // Qt's own bars stay hidden because the grid drives bars of its own. The hidden horizontal bar
    // still keeps its range and value, and UpdateScrollBars copies them.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalHeader(new IndicatorHeader(grid, this));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Qt's usual minimum would keep rows from getting as low as SetDefaultRowHeight allows, which
    // is 1 pixel.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setFixedWidth(kIndicatorWidth);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Counts whole rows only. A view 120 high with a 1 pixel frame, a title row of 20 and rows of 20
// has 98 pixels left, which gives 4 rows. The result can be 0, so callers that use it as a page
// raise it to 1.
int GridView::VisibleRows() const
{
    int height = this->height() - 2 * frameWidth();
    // isHidden tells whether the title row was switched off; isVisible would also be false while
    // the whole grid lies on a hidden page.
    if (!horizontalHeader()->isHidden())
        height -= horizontalHeader()->height();
    return std::max(0, height / std::max(1, m_grid.DefaultRowHeight()));
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // QAbstractItemView's own step, without QTableView's accessibility event.
    QAbstractItemView::currentChanged(current, previous);
    NotifyCurrentCell(*this);
}

void GridView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // QAbstractItemView's own step, without QTableView's selection events: they count the cells as
    // Qt's own interface does, and the current cell's move tells the selection (NotifyCurrentCell).
    QAbstractItemView::selectionChanged(selected, deselected);
}

void GridView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // The focus event of the grid itself is Qt's; the cell it lands on is the active descendant.
    const QModelIndex current = currentIndex();
    // The accessible objects are asked for only while an assistive tool is listening, so that an
    // ordinary focus change does not create them.
    QAccessibleInterface* table = QAccessible::isActive() ? QAccessible::queryAccessibleInterface(this) : nullptr;
    QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
    QAccessibleInterface* cell = cells && current.isValid() ? cells->cellAt(current.row(), current.column()) : nullptr;
    if (cell) {
        QAccessibleEvent descendant(this, QAccessible::ActiveDescendantChanged);
        descendant.setChild(table->indexOfChild(cell));
        QAccessible::updateAccessibility(&descendant);
    }
}

// Row moves go to the dataset instead of to Qt's cursor, so that the dataset's events run and it
// has the last word on where the row ends up. The view follows through GridLink.
void GridView::keyPressEvent(QKeyEvent* event)
{
    // While a cell editor is open the keys are Qt's to handle and must not move the dataset.
    if (state() == QAbstractItemView::EditingState) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int page = std::max(1, VisibleRows());
    switch (event->key()) {
    case Qt::Key_Up:
        Application().Dispatch([&] { m_grid.MoveBy(-1); });
        return;
    case Qt::Key_Down:
        Application().Dispatch([&] { m_grid.MoveBy(+1); });
        return;
    case Qt::Key_PageUp:
        Application().Dispatch([&] { m_grid.MoveBy(-page); });
        return;
    case Qt::Key_PageDown:
        Application().Dispatch([&] { m_grid.MoveBy(+page); });
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Without Ctrl, Home and End fall through to Qt, which moves within the row.
        if (control) {
            Application().Dispatch([&] {
                if (event->key() == Qt::Key_Home)
                    m_grid.First();
                else
                    m_grid.Last();
            });
            return;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // Without dgTabs the key goes on to Qt, whose own Tab navigation ApplyOptions has switched
        // off too.
        if (!(m_grid.Options() & dgTabs) || model()->columnCount() == 0)
            break;
        const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        // Without a current cell the column is -1, and counting then starts from the first column.
        const int column = std::max(0, currentIndex().column());
        const int last = model()->columnCount() - 1;
        const int row = m_grid.CurrentRow();
        const int rows = model()->rowCount();
        if (rows == 0 || (forward && column == last && row >= rows - 1) || (!forward && column == 0 && row <= 0)) {
            // Past the first or last cell the key leaves the grid. Qt's item view asks this handler
            // first (focusNextPrevChild sends the Tab here) and moves the focus along the tab order
            // itself when the key comes back ignored; calling it from here would ask again for ever.
            event->ignore();
            return;
        }
        Application().Dispatch([&] {
            // With 3 columns, Tab in column 2 of row 1 gives 3, which is past the last column 2,
            // so the dataset moves to row 2 and the cell becomes column 0. Shift+Tab in column 0
            // goes the other way, to column 2 of the row above.
            int next = column + (forward ? 1 : -1);
            if (next > last) {
                m_grid.MoveBy(+1);
                next = 0;
            } else if (next < 0) {
                m_grid.MoveBy(-1);
                next = last;
            }
            // The row is read again because the dataset decides where the move ended, and it may
            // have no current row at all.
            if (m_grid.CurrentRow() >= 0)
                setCurrentIndex(model()->index(m_grid.CurrentRow(), next));
        });
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // A grid's own keys: they press no button of the window.
        event->accept();
        return;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
    // Qt may have moved its current cell to another row. This brings it back to the dataset's row
    // but keeps the column, so keys such as Left and Right still work.
    Application().Dispatch([&] { m_grid.SyncCurrent(false); });
}

void GridView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The dataset moves before Qt handles the press, because an editor opens only on the current
    // row. The move may scroll the view, or the dataset may stay where it is, so the last step
    // puts the view back on the dataset's row and keeps the column that was clicked.
    if (index.isValid() && event->button() == Qt::LeftButton)
        Application().Dispatch([&] { m_grid.MoveTo(index.row()); });
    QTableView::mousePressEvent(event);
    Application().Dispatch([&] { m_grid.SyncCurrent(false); });
}

void GridView::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging over the rows selects nothing: the current row is the dataset's.
    if (event->buttons() != Qt::NoButton)
        return;
    QTableView::mouseMoveEvent(event);
}

void GridView::wheelEvent(QWheelEvent* event)
{
    // The event is accepted even when the wheel moves nothing, so that it does not scroll a parent
    // of the grid.
    event->accept();
    if (!m_grid.WheelMoves())
        return;
    const int steps = TakeWheelSteps(m_wheelDelta, *event);
    if (steps != 0)
        Application().Dispatch([&] {
            // Each step is a move of its own, so the dataset's scroll events run once per step and
            // not once for the whole turn. Positive steps move up.
            for (int i = 0; i < std::abs(steps); ++i)
                m_grid.MoveBy(steps > 0 ? -1 : +1);
        });
}

void GridView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    if (viewportResized)
        viewportResized();
}

void GridView::SettleGeometry()
{
    // A view resized while it lay on a hidden page, or from inside its own layout (the horizontal range
    // it sets shows a skinned bar, which shrinks the grid), keeps headers and a scroll range for the
    // old size: the last row would then scroll to just below the viewport.
    const bool rowsStale = !verticalHeader()->isHidden() && verticalHeader()->height() != viewport()->height();
    const bool columnsStale = !horizontalHeader()->isHidden() && horizontalHeader()->width() != viewport()->width();
    if (rowsStale || columnsStale)
        updateGeometries();
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Only the current row is edited: it is the dataset's row that the change goes to.
    if (index.isValid() && index.row() != m_grid.CurrentRow())
        return false;
    return QTableView::edit(index, trigger, event);
}

} // namespace detail

// Builds the frame, the view inside it and the model inside the view; each is owned by the one
// before. While this constructor runs, VerticalBar and HorizontalBar still give null, so a kind
// with bars has to call BarsChanged once it has them.
TCustomDBGrid::TCustomDBGrid()
    : TWinControl(std::make_unique<detail::GridFrame>())
    , m_link(std::make_unique<detail::GridLink>(*this))
    , m_textWidths(std::make_unique<detail::TextWidths>())
{
    auto* frame = static_cast<detail::GridFrame*>(Widget());
    auto* view = new detail::GridView(*this);
    view->setParent(frame);
    m_model = new detail::GridModel(*this);
    m_model->setParent(view);
    view->setModel(m_model);
    frame->resized = [this] { LayOutParts(); };
    view->viewportResized = [this] { Application().Dispatch([this] { UpdateScrollBars(); }); };
    // A press on the indicator moves the dataset to that row; SyncCurrent then sets the view right
    // even if the dataset did not move.
    QObject::connect(view->verticalHeader(), &QHeaderView::sectionPressed, SignalContext(), [this](int row) {
        Application().Dispatch([&] {
            MoveTo(row);
            SyncCurrent(false);
        });
    });
    QObject::connect(
        view->horizontalHeader(), &QHeaderView::sectionResized, SignalContext(), [this](int section, int, int size) {
            // Keeps a width that the operator has dragged. Rebuild blocks the header's signals, so
            // its own widths do not come through here, and the next Rebuild replaces the dragged
            // width.
            if (section >= 0 && section < ShownColumnCount())
                m_shown[static_cast<size_t>(section)].width = size;
            Application().Dispatch([this] { UpdateScrollBars(); });
        });
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, SignalContext(),
        [this] { Application().Dispatch([this] { UpdateScrollBars(); }); });
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, SignalContext(), [this](int value) {
        if (QScrollBar* bar = HorizontalBar()) {
            // Without the blocker the outer bar would report the new value and set the view's bar
            // in turn.
            const QSignalBlocker blocker(bar);
            bar->setValue(value);
        }
    });
    ApplyOptions();
    SetTabStop(true);
    SetBounds(0, 0, 320, 120);
}

TCustomDBGrid::~TCustomDBGrid()
{
    // Both callbacks capture this grid, and the widgets that hold them outlive it, so they are
    // cleared before anything is taken apart.
    static_cast<detail::GridFrame*>(Widget())->resized = nullptr;
    View().viewportResized = nullptr;
    BeginDestroy();
    // The view lives on a little longer than this grid (its widget goes last): take the model away
    // first, so that nothing of Qt asks a half-destroyed grid for rows.
    View().setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    // From here on DataSet gives null, which it checks for because late calls can still ask.
    m_link.reset();
}

// Looks the view up among the frame's children on each call. The result is used unchecked, so this
// may be called only once the constructor has put the view into the frame.
detail::GridView& TCustomDBGrid::View() const
{
    return *Widget()->findChild<detail::GridView*>(QString(), Qt::FindDirectChildrenOnly);
}

QWidget* TCustomDBGrid::FocusWidget() const
{
    return &View();
}

QWidget* TCustomDBGrid::SkinWidget() const
{
    return &View();
}

QWidget* TCustomDBGrid::TextWidget() const
{
    return &View();
}

TDataSource* TCustomDBGrid::DataSource() const
{
    return m_link->DataSource();
}

void TCustomDBGrid::SetDataSource(TDataSource* dataSource)
{
    if (dataSource == m_link->DataSource())
        return;
    m_link->SetDataSource(dataSource);
    Rebuild();
}

TClientDataSet* TCustomDBGrid::DataSet() const
{
    return m_link ? m_link->DataSet() : nullptr;
}

void TCustomDBGrid::SetOptions(TDBGridOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    ApplyOptions();
    // The title row counts towards the default widths, so a change of dgTitles can change the
    // columns.
    Rebuild();
}

void TCustomDBGrid::SetReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    // No rebuild is needed: the model asks CanEdit whenever the view wants a cell's flags, so only
    // the edit triggers have to change.
    ApplyOptions();
}

void TCustomDBGrid::SetWidthsFromTexts(bool fromTexts)
{
    if (fromTexts == m_widthsFromTexts)
        return;
    m_widthsFromTexts = fromTexts;
    Rebuild();
}

void TCustomDBGrid::SetDefaultRowHeight(int height)
{
    height = std::max(1, height);
    if (height == m_rowHeight)
        return;
    m_rowHeight = height;
    ApplyOptions();
    // Another row height changes how many rows fit, and with it the page step and whether a
    // vertical bar is needed.
    UpdateScrollBars();
}

void TCustomDBGrid::ApplyOptions()
{
    detail::GridView& view = View();
    view.horizontalHeader()->setVisible(m_options & dgTitles);
    view.horizontalHeader()->setFixedHeight(m_rowHeight);
    view.horizontalHeader()->setSectionResizeMode(
        (m_options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    view.verticalHeader()->setVisible(m_options & dgIndicator);
    view.verticalHeader()->setDefaultSectionSize(m_rowHeight);
    view.setShowGrid(m_options & (dgColLines | dgRowLines));
    view.setTabKeyNavigation(m_options & dgTabs);
    const bool editing = (m_options & dgEditing) && !m_readOnly;
    view.setEditTriggers(editing
            ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
            : QAbstractItemView::NoEditTriggers);
}

std::string TCustomDBGrid::ShownColumnTitle(int index) const
{
    return index >= 0 && index < ShownColumnCount() ? m_shown[static_cast<size_t>(index)].title : std::string();
}

TField* TCustomDBGrid::ShownColumnField(int index) const
{
    return index >= 0 && index < ShownColumnCount() ? m_shown[static_cast<size_t>(index)].field : nullptr;
}

int TCustomDBGrid::ShownColumnWidth(int index) const
{
    return index >= 0 && index < ShownColumnCount() ? m_shown[static_cast<size_t>(index)].width : 0;
}

int TCustomDBGrid::VisibleRowCount() const
{
    return View().VisibleRows();
}

int TCustomDBGrid::TopRow() const
{
    // rowAt gives -1 when no row lies at the top edge; that becomes 0, which is also the answer
    // for an empty grid.
    return m_model->rowCount() == 0 ? 0 : std::max(0, View().rowAt(0));
}

int TCustomDBGrid::CurrentRow() const
{
    const TClientDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active())
        return -1;
    // RecNo counts from 1 and the grid's rows from 0, so record 1 is row 0 and a RecNo of 0 means
    // no current row.
    return dataSet->RecNo() - 1;
}

void TCustomDBGrid::ColumnsChanged()
{
    Rebuild();
}

// Works out the shown columns anew, resets the model and then restores the current row and the
// bars. The field pointers in m_shown are borrowed from the dataset, so this has to run whenever
// its fields may have changed. Widths dragged by the operator are lost.
void TCustomDBGrid::Rebuild()
{
    TClientDataSet* dataSet = DataSet();
    const bool active = dataSet && dataSet->Active();
    const QFont font = View().font();
    const int digit = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    // A column is as wide as its field's display width in digits (at most kWidestDefault of them), as
    // its widest text among the first rows (wide characters take more room than digits) and as its
    // title. A column already at the widest default measures no rows: none could widen it.
    auto defaultWidth = [&](const TField* field, const std::string& title) {
        const int widest = kWidestDefault * digit + 4;
        // With digits 7 pixels wide, a field of display width 10 starts at 74 and the limit is
        // 284. A sampled text of 90 pixels widens the column to 98. A column without a field
        // starts at 64.
        int width = field ? std::min(field->DisplayWidth() * digit + 4, widest) : 64;
        // From its texts: at least two digits wide, so that an empty column can still be seen.
        if (field && m_widthsFromTexts)
            width = 2 * digit + 8;
        if (field && active) {
            const int rows = std::min(dataSet->RecordCount(), kSampledRows);
            for (int row = 0; row < rows && width < widest; ++row) {
                const int text = m_textWidths->Width(font, dataSet->DisplayTextAt(row, field->Index()));
                width = std::max(width, std::min(text + 8, widest));
            }
        }
        // The title is not held to the widest default, so a long title can make its column wider
        // than that.
        if (m_options & dgTitles)
            width = std::max(width, m_textWidths->Width(font, title) + 8);
        return width;
    };

    m_shown.clear();
    if (m_columns.Count() > 0) {
        // Invisible columns are left out, so an index into m_shown is not an index into the
        // designed columns. If all of them are invisible the grid shows none; it does not fall
        // back to the fields.
        for (int i = 0; i < m_columns.Count(); ++i) {
            const TColumn& column = m_columns.Items(i);
            if (!column.Visible())
                continue;
            // A column without a field, or of a closed dataset, stays in the grid: it shows its
            // title, or else its field name, over empty cells.
            TField* field = active ? dataSet->FindField(column.FieldName()) : nullptr;
            std::string title = column.Title();
            if (title.empty())
                title = field ? field->DisplayLabel() : column.FieldName();
            const int width = column.Width() > 0 ? column.Width() : defaultWidth(field, title);
            m_shown.push_back(ShownColumn { field, title, width });
        }
    } else if (active) {
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            TField* field = dataSet->Fields(i);
            const std::string title = field->DisplayLabel();
            m_shown.push_back(ShownColumn { field, title, defaultWidth(field, title) });
        }
    }

    detail::GridView& view = View();
    {
        // Each resize would otherwise come back through sectionResized, write to m_shown and
        // update the scroll bars once per column.
        const QSignalBlocker blocker(view.horizontalHeader());
        // The reset comes before the widths, because the header has sections for the new columns
        // only after it.
        m_model->Reset();
        for (int i = 0; i < ShownColumnCount(); ++i)
            view.horizontalHeader()->resizeSection(i, m_shown[static_cast<size_t>(i)].width);
    }
    SyncCurrent(false);
    UpdateScrollBars();
}

void TCustomDBGrid::RowChanged()
{
    m_model->RowChanged(CurrentRow());
    View().verticalHeader()->viewport()->update();
}

// Puts the view's current cell on the dataset's row and keeps the column where it can. It never
// moves the dataset, so it can be called after any event that may have set the two apart.
void TCustomDBGrid::SyncCurrent(bool centre)
{
    detail::GridView& view = View();
    const int row = CurrentRow();
    if (row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0) {
        view.selectionModel()->clearCurrentIndex();
        view.selectionModel()->clearSelection();
    } else {
        // No current cell means column -1, which becomes 0, as after a model reset; column 5 of a
        // grid that now has 3 columns becomes 2. The test above ensures at least one column, which
        // clamp needs for a valid range.
        const int column = std::clamp(view.currentIndex().column(), 0, m_model->columnCount() - 1);
        const QModelIndex index = m_model->index(row, column);
        // Setting the same cell again is skipped, so that a repeated sync does not announce the
        // cell anew.
        if (view.currentIndex() != index || !view.selectionModel()->isSelected(index))
            view.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        // This has to come before scrollTo, which would otherwise reckon with the old size of the
        // viewport.
        view.SettleGeometry();
        view.scrollTo(index, centre ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
    }
    view.verticalHeader()->viewport()->update();
    if (QScrollBar* bar = VerticalBar()) {
        const QSignalBlocker blocker(bar);
        // The bar stands for the current record and not for the row at the top of the view.
        bar->setValue(std::max(0, row));
    }
}

// Turns a target row into a distance, so clicks and the scroll bar make the same kind of move as
// the keys: from row 3 to row 7 is MoveBy(4). Without a current row there is no distance and
// nothing happens.
void TCustomDBGrid::MoveTo(int row)
{
    const int current = CurrentRow();
    if (current < 0 || row == current)
        return;
    MoveBy(row - current);
}

void TCustomDBGrid::MoveBy(int distance)
{
    TClientDataSet* dataSet = DataSet();
    if (dataSet && dataSet->Active() && distance != 0)
        dataSet->MoveBy(distance);
}

void TCustomDBGrid::First()
{
    if (TClientDataSet* dataSet = DataSet(); dataSet && dataSet->Active())
        dataSet->First();
}

void TCustomDBGrid::Last()
{
    if (TClientDataSet* dataSet = DataSet(); dataSet && dataSet->Active())
        dataSet->Last();
}

// Runs on the bar's actionTriggered, which Qt sends after it has adjusted the slider position but
// before the value takes it over. Each action becomes a dataset move, and the position is then set
// from the dataset.
void TCustomDBGrid::VerticalAction(int action)
{
    QScrollBar* bar = VerticalBar();
    if (!bar)
        return;
    const int page = std::max(1, VisibleRowCount());
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        MoveBy(+1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        MoveBy(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        MoveBy(+page);
        break;
    case QAbstractSlider::SliderPageStepSub:
        MoveBy(-page);
        break;
    case QAbstractSlider::SliderToMinimum:
        First();
        break;
    case QAbstractSlider::SliderToMaximum:
        Last();
        break;
    case QAbstractSlider::SliderMove:
        // While the thumb is dragged it only follows the mouse; letting it go moves the dataset.
        if (bar->isSliderDown())
            return;
        MoveTo(bar->sliderPosition());
        break;
    default:
        return;
    }
    // Replaces Qt's own step with the row reached. If a page of 4 from row 10 ends at the last row
    // 12, the thumb goes to 12 and not to 14.
    bar->setSliderPosition(std::max(0, CurrentRow()));
}

// Compares each bar with the one connected before, so calling this again with the same bars does
// not connect them twice. The former bar is still used for disconnecting, so it must exist until
// this has run.
void TCustomDBGrid::BarsChanged()
{
    QScrollBar* vertical = VerticalBar();
    if (vertical != m_connectedVertical) {
        if (m_connectedVertical)
            QObject::disconnect(m_connectedVertical, nullptr, SignalContext(), nullptr);
        m_connectedVertical = vertical;
        if (vertical) {
            QObject::connect(vertical, &QAbstractSlider::actionTriggered, SignalContext(),
                [this](int action) { Application().Dispatch([&] { VerticalAction(action); }); });
            // VerticalAction ignores the thumb while it is dragged, so the single move to the
            // chosen row is made here, on release. The thumb then goes to the row that the dataset
            // reached.
            QObject::connect(vertical, &QAbstractSlider::sliderReleased, SignalContext(), [this] {
                Application().Dispatch([this] {
                    if (QScrollBar* bar = VerticalBar()) {
                        MoveTo(bar->sliderPosition());
                        bar->setSliderPosition(std::max(0, CurrentRow()));
                    }
                });
            });
        }
    }
    QScrollBar* horizontal = HorizontalBar();
    if (horizontal != m_connectedHorizontal) {
        if (m_connectedHorizontal)
            QObject::disconnect(m_connectedHorizontal, nullptr, SignalContext(), nullptr);
        m_connectedHorizontal = horizontal;
        if (horizontal) {
            QObject::connect(horizontal, &QAbstractSlider::valueChanged, SignalContext(),
                [this](int value) { View().horizontalScrollBar()->setValue(value); });
        }
    }
    UpdateScrollBars();
}

void TCustomDBGrid::UpdateScrollBars()
{
    // Showing or hiding a bar resizes the view, which asks for this update again; the flag stops
    // that inner call, and the loop below picks up the new size instead.
    if (m_updatingBars || !SignalContext())
        return;
    m_updatingBars = true;
    detail::GridView& view = View();
    // Showing one bar narrows the room for the other: settle in a few rounds.
    for (int round = 0; round < 3; ++round) {
        const int rows = m_model->rowCount();
        const bool verticalNeeded = rows > view.VisibleRows();
        int contentWidth = 0;
        for (const ShownColumn& column : m_shown)
            contentWidth += column.width;
        // If the columns take 300 pixels and the room is 305, no horizontal bar is needed at
        // first. A vertical bar 15 wide leaves 290, so the next round asks for a horizontal one,
        // which in turn lowers the number of rows that fit.
        int roomWidth = view.width() - 2 * view.frameWidth();
        if (!view.verticalHeader()->isHidden())
            roomWidth -= view.verticalHeader()->width();
        const bool horizontalNeeded = contentWidth > roomWidth;
        const bool verticalShown = VerticalBar() && !VerticalBar()->isHidden();
        const bool horizontalShown = HorizontalBar() && !HorizontalBar()->isHidden();
        // The first round always passes its answer to ShowBar; later rounds stop once the bars
        // match the need. A kind without bars counts them as not shown.
        if (verticalNeeded == verticalShown && horizontalNeeded == horizontalShown && round > 0)
            break;
        ShowBar(Qt::Vertical, verticalNeeded);
        ShowBar(Qt::Horizontal, horizontalNeeded);
    }
    if (QScrollBar* bar = VerticalBar()) {
        const QSignalBlocker blocker(bar);
        // One position per record: 100 rows give a range from 0 to 99, so a slider position can be
        // used directly as a row.
        bar->setRange(0, std::max(0, m_model->rowCount() - 1));
        bar->setPageStep(std::max(1, view.VisibleRows()));
        bar->setSingleStep(1);
        bar->setValue(std::max(0, CurrentRow()));
    }
    if (QScrollBar* bar = HorizontalBar()) {
        const QScrollBar* inner = view.horizontalScrollBar();
        const QSignalBlocker blocker(bar);
        // The horizontal bar copies the view's hidden bar, so both use the same pixel offsets and
        // a value can be passed between them unchanged.
        bar->setRange(inner->minimum(), inner->maximum());
        bar->setPageStep(inner->pageStep());
        bar->setSingleStep(std::max(1, inner->singleStep()));
        bar->setValue(inner->value());
    }
    m_updatingBars = false;
}

void TCustomDBGrid::LayOutParts()
{
    View().setGeometry(Widget()->rect());
}

void TCustomDBGrid::BoundsChanged()
{
    TWinControl::BoundsChanged();
    LayOutParts();
    UpdateScrollBars();
}

void TCustomDBGrid::UpdateLook()
{
    TWinControl::UpdateLook();
    // There is no model before the constructor has made it or after the destructor has deleted it,
    // and Rebuild needs one. A new look can change the font, and with it the default widths.
    if (m_model)
        Rebuild();
}

bool TCustomDBGrid::CanEdit(int column) const
{
    const TField* field = ShownColumnField(column);
    return (m_options & dgEditing) && !m_readOnly && field && field->CanModify();
}

// Writes an edited text to the dataset and posts it at once. The move to the edited row comes
// first, because a field's value is that of the current record.
void TCustomDBGrid::Commit(int row, int column, const std::string& text)
{
    TClientDataSet* dataSet = DataSet();
    TField* field = ShownColumnField(column);
    if (!dataSet || !dataSet->Active() || !field)
        return;
    MoveTo(row);
    // An unchanged text in browse state ends here, so closing an editor without a change neither
    // edits nor posts the record. If the record is already being edited or inserted, it is posted
    // even when the text is the same.
    if (field->AsString() == text && dataSet->State() == TDataSetState::dsBrowse)
        return;
    // Edit is called only from browse state; a record being edited or inserted already takes the
    // new value.
    if (dataSet->State() == TDataSetState::dsBrowse)
        dataSet->Edit();
    field->SetAsString(text);
    dataSet->Post();
}

} // namespace clientpick
