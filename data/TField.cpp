/*
 * Presents one dataset column without holding its value: reads hand the field and the dataset's
 * current row to the dataset's cell functions, and writes go to setCellText. These calls use a
 * plain pointer, so the dataset must still exist when they are made.
 */
#include "data/TField.h"

#include "data/TClientDataSet.h"

namespace clientpick {

using packet::FieldKind;

TField::TField(TClientDataSet* dataSet, std::string fieldName, FieldKind kind, int size, bool required)
    : m_dataSet(dataSet)
    , m_fieldName(std::move(fieldName))
    , m_kind(kind)
    , m_size(size)
    , m_required(required)
{
}

std::string TField::DisplayLabel() const
{
    return m_label ? *m_label : m_fieldName;
}

void TField::SetDisplayLabel(const std::string& label)
{
    std::optional<std::string> next;
    // An empty text or the field's own name is stored as no label, so setting "CUST_ID" on an
    // unlabelled field CUST_ID compares equal below and sends no notice.
    if (!label.empty() && label != m_fieldName)
        next = label;
    if (next == m_label)
        return;
    m_label = std::move(next);
    m_dataSet->labelChanged();
}

int TField::DisplayWidth() const
{
    switch (m_kind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
        return m_size > 0 ? m_size : 20;
    case FieldKind::Date:
        return 10;
    case FieldKind::Time:
        return 8;
    case FieldKind::DateTime:
        return 19;
    case FieldKind::Boolean:
        return 5;
    default:
        return 10;
    }
}

// Searches the dataset's list on each call, so no stored position can go stale; -1 means the list
// does not hold this field.
int TField::Index() const
{
    for (int i = 0; i < m_dataSet->FieldCount(); ++i)
        if (m_dataSet->Fields(i) == this)
            return i;
    return -1;
}

bool TField::IsNull() const
{
    return m_dataSet->cellIsNull(*this, m_dataSet->m_current);
}

std::string TField::AsString() const
{
    return m_dataSet->cellText(*this, m_dataSet->m_current);
}

double TField::AsFloat() const
{
    return m_dataSet->cellFloat(*this, m_dataSet->m_current);
}

std::int64_t TField::AsInteger() const
{
    return m_dataSet->cellInteger(*this, m_dataSet->m_current);
}

void TField::SetAsString(const std::string& text)
{
    m_dataSet->setCellText(*this, text);
}

bool TField::CanModify() const
{
    return m_dataSet->CanModify();
}

} // namespace clientpick
