#pragma once

#include <string>

namespace clientpick {

class TCustomDBGrid;

// One designed column of a data grid: the field it shows (by name), its title and its width.
class TColumn {
public:
    // The name of the field shown.
    const std::string& FieldName() const { return m_fieldName; }
    // Sets the field's name.
    void SetFieldName(const std::string& fieldName);
    // The title text; empty for the field's display label.
    const std::string& Title() const { return m_title; }
    // Sets the title text.
    void SetTitle(const std::string& title);
    // The width in pixels; 0 for the default width (the field's display width in digits, or the
    // title's width when that is wider).
    int Width() const { return m_width; }
    // Sets the width.
    void SetWidth(int width);
    // Whether the column is shown. On by default.
    bool Visible() const { return m_visible; }
    // Sets Visible.
    void SetVisible(bool visible);

private:
    friend class TDBGridColumns;
    explicit TColumn(TCustomDBGrid& grid)
        : m_grid(grid)
    {
    }
    void Changed();

    TCustomDBGrid& m_grid;
    std::string m_fieldName;
    std::string m_title;
    int m_width = 0;
    bool m_visible = true;
};

} // namespace clientpick
