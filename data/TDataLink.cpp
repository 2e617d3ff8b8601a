/*
 * Moves an observer between data sources, comparing its activity before and after, which is read
 * through source and dataset and never stored, to choose the notice it gets.
 */
#include "data/TDataLink.h"

#include "data/TClientDataSet.h"
#include "data/TDataSource.h"

namespace clientpick {

TDataLink::~TDataLink()
{
    if (m_dataSource)
        m_dataSource->removeLink(this);
}

void TDataLink::SetDataSource(TDataSource* dataSource)
{
    if (dataSource == m_dataSource)
        return;
    const bool wasActive = Active();
    if (m_dataSource)
        m_dataSource->removeLink(this);
    m_dataSource = dataSource;
    if (m_dataSource)
        m_dataSource->addLink(this);
    const bool active = Active();
    if (wasActive != active)
        ActiveChanged();
    else if (active)
        DataSetChanged();
}

TClientDataSet* TDataLink::DataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

bool TDataLink::Active() const
{
    const TClientDataSet* dataSet = DataSet();
    return dataSet && dataSet->Active();
}

void TDataLink::sourceGone()
{
    // Must be read before the pointer is cleared, because Active gives false without a source and
    // the notice would then be lost.
    const bool wasActive = Active();
    m_dataSource = nullptr;
    if (wasActive)
        ActiveChanged();
}

} // namespace clientpick
