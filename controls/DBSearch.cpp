#include "controls/DBSearch.h"

#include <QApplication>
#include <QWidget>

#include "data/TDataSource.h"
#include "data/TField.h"
#include "data/TFieldDataLink.h"

namespace clientpick {

TCustomSearchEdit::TCustomSearchEdit()
    : m_dataLink(std::make_unique<TFieldDataLink>())
{
    m_dataLink->OnDataChange = [this] { DataChange(); };
}

TCustomSearchEdit::~TCustomSearchEdit()
{
    m_dataLink.reset();
}

void TCustomSearchEdit::SetName(const std::string& name)
{
    TCustomEdit::SetName(name);
    m_dataLink->SetControlName(Name());
}

TDataSource* TCustomSearchEdit::DataSource() const
{
    return m_dataLink->DataSource();
}

void TCustomSearchEdit::SetDataSource(TDataSource* dataSource)
{
    m_dataLink->SetDataSource(dataSource);
}

const std::string& TCustomSearchEdit::DataField() const
{
    return m_dataLink->FieldName();
}

void TCustomSearchEdit::SetDataField(const std::string& fieldName)
{
    if (fieldName == m_dataLink->FieldName())
        return;
    m_dataLink->SetFieldName(fieldName);
}

// The operator's text is the one of the control that takes the keys: the focused widget of the
// active window. A focus widget of a window that is not active (another window or a message box in
// front) takes no keys, so there the edit follows the rows.
bool TCustomSearchEdit::IsActiveControl() const
{
    const QWidget* focus = FocusWidget();
    return focus && QApplication::activeWindow() == focus->window() && QApplication::focusWidget() == focus;
}

void TCustomSearchEdit::DataChange()
{
    if (TField* field = m_dataLink->Field()) {
        if (IsActiveControl())
            return;
        ShowFieldText(m_dataLink->CanModify() ? field->EditText() : field->DisplayText());
        SelectAll();
        return;
    }
    ShowFieldText(std::string());
}

// A text that the rows put in is never the operator's, so it must not search: not when the list
// closes under a focused edit (whose search would fail on the closed list), and not when the edit's
// step runs after the focus has arrived. Counting the changes made here holds for both.
void TCustomSearchEdit::ShowFieldText(const std::string& text)
{
    if (text == Text())
        return;
    ++m_fieldTextChanges;
    SetText(text);
}

void TCustomSearchEdit::TextChanged()
{
    if (m_fieldTextChanges > 0) {
        --m_fieldTextChanges;
        return;
    }
    if (!IsActiveControl())
        return;
    // An edit without a data source or without a dataset has nothing to search.
    TClientDataSet* dataSet = m_dataLink->DataSet();
    if (!dataSet)
        return;
    dataSet->Locate(m_dataLink->FieldName(), Text(), m_searchOptions);
}

} // namespace clientpick
