/*
 * Keeps a control's pointer to one dataset field current and tells the control when to refresh.
 * Name changes, opening, closing and content changes go through updateField, which looks the field
 * up again, while scrolls and record changes reuse the pointer and only notify.
 */
#include "data/TFieldDataLink.h"

#include "data/TClientDataSet.h"
#include "data/TDataSource.h"
#include "protocol/Errors.h"

namespace clientpick {

void TFieldDataLink::SetFieldName(const std::string& fieldName)
{
    if (fieldName == m_fieldName)
        return;
    m_fieldName = fieldName;
    updateField(false);
}

bool TFieldDataLink::CanModify() const
{
    return m_field && m_field->CanModify();
}

bool TFieldDataLink::Edit()
{
    if (DataSource())
        DataSource()->Edit();
    // The state is read after the Edit call above, so a source that did not enter edit or insert
    // mode yields false.
    const TClientDataSet* dataSet = DataSet();
    return CanModify() && dataSet
        && (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert);
}

void TFieldDataLink::updateField(bool alwaysRun)
{
    // Taken before m_field is overwritten: going from a field to none must still notify, while
    // none to none stays silent unless alwaysRun is set.
    const bool held = m_field != nullptr;
    TField* field = nullptr;
    if (Active() && !m_fieldName.empty()) {
        TClientDataSet* dataSet = DataSet();
        field = dataSet->FindField(m_fieldName);
        if (!field) {
            // The control keeps what it shows: the name stays without a field until it resolves.
            m_field = nullptr;
            const std::string& owner = m_controlName.empty() ? dataSet->Name() : m_controlName;
            throw EDatabaseError(owner + ": Field '" + m_fieldName + "' not found");
        }
    }
    m_field = field;
    if (m_field || held || alwaysRun)
        dataChange();
}

void TFieldDataLink::dataChange()
{
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::ActiveChanged()
{
    updateField(false);
}

void TFieldDataLink::DataSetChanged()
{
    updateField(true);
}

void TFieldDataLink::DataSetScrolled(int)
{
    dataChange();
}

void TFieldDataLink::RecordChanged(TField* field)
{
    if (!field || field == m_field)
        dataChange();
}

} // namespace clientpick
