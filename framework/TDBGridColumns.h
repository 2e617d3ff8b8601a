#pragma once

#include "framework/TColumn.h"

#include <memory>
#include <string>
#include <vector>

namespace clientpick {

// The designed columns of a data grid. Without any, the grid shows every field of its dataset in the
// dataset's order, each titled with its display label.
class TDBGridColumns {
public:
    explicit TDBGridColumns(TCustomDBGrid& grid)
        : m_grid(grid)
    {
    }

    // Appends a column for the field of that name.
    TColumn& Add(const std::string& fieldName = {});
    // Removes every designed column.
    void Clear();
    // The number of designed columns.
    int Count() const { return static_cast<int>(m_columns.size()); }
    // The column at index; EListError "List index out of bounds (%d)".
    TColumn& Items(int index) const;

private:
    TCustomDBGrid& m_grid;
    std::vector<std::unique_ptr<TColumn>> m_columns;
};

} // namespace clientpick
