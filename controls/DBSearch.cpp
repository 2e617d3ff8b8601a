#include "controls/DBSearch.h"

#include "data/TDataSource.h"
#include "data/TField.h"
#include "data/TFieldDataLink.h"

namespace clientpick {

TCustomSearchEdit::TCustomSearchEdit() : m_dataLink(std::make_unique<TFieldDataLink>())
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

// The focused control of the active window: only then is the text the operator's.
bool TCustomSearchEdit::IsActiveControl() const
{
    return Focused();
}

void TCustomSearchEdit::DataChange()
{
    if (TField* field = m_dataLink->Field()) {
        if (IsActiveControl())
            return;
        SetText(m_dataLink->CanModify() ? field->EditText() : field->DisplayText());
        SelectAll();
        return;
    }
    SetText(std::string());
}

void TCustomSearchEdit::TextChanged()
{
    if (!IsActiveControl())
        return;
    TClientDataSet* dataSet = m_dataLink->DataSet();
    if (!dataSet)
        return;
    dataSet->Locate(m_dataLink->FieldName(), Text(), m_searchOptions);
}

}  // namespace clientpick
