/*
 * Keeps the designed columns in order and tells the grid after each change of the list.
 */
#include "framework/TDBGridColumns.h"

#include "framework/TCustomDBGrid.h"

#include "protocol/Errors.h"

namespace clientpick {

TColumn& TDBGridColumns::Add(const std::string& fieldName)
{
    // Each column has its own allocation, so the returned reference survives later additions;
    // Clear ends it.
    m_columns.push_back(std::unique_ptr<TColumn>(new TColumn(m_grid)));
    TColumn& column = *m_columns.back();
    // Set before the notice, so the grid finds the name already in place.
    column.m_fieldName = fieldName;
    m_grid.ColumnsChanged();
    return column;
}

void TDBGridColumns::Clear()
{
    if (m_columns.empty())
        return;
    m_columns.clear();
    m_grid.ColumnsChanged();
}

TColumn& TDBGridColumns::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return *m_columns[static_cast<size_t>(index)];
}

} // namespace clientpick
