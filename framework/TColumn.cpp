/*
 * Stores a column's properties and reports a real change to its grid through Changed(); setting
 * the value already held stops early, so the grid is not told.
 */
#include "framework/TColumn.h"

#include "framework/TCustomDBGrid.h"

namespace clientpick {

void TColumn::SetFieldName(const std::string& fieldName)
{
    if (fieldName == m_fieldName)
        return;
    m_fieldName = fieldName;
    Changed();
}

void TColumn::SetTitle(const std::string& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Changed();
}

void TColumn::SetWidth(int width)
{
    // Negative widths become 0, the default width, before the comparison.
    width = width < 0 ? 0 : width;
    if (width == m_width)
        return;
    m_width = width;
    Changed();
}

void TColumn::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    Changed();
}

void TColumn::Changed()
{
    m_grid.ColumnsChanged();
}

} // namespace clientpick
