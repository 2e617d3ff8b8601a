/*
 * Keeps a dataset, a source and its links registered with each other through plain pointers that
 * own nothing. A source enters its dataset's list when assigned and leaves it on reassignment or
 * destruction.
 */
#include "data/TDataSource.h"

#include <algorithm>

#include "data/TClientDataSet.h"
#include "data/TDataLink.h"

namespace clientpick {

TDataSource::TDataSource(std::string name)
    : m_name(std::move(name))
{
}

TDataSource::~TDataSource()
{
    // Runs over a copy because a notice may run code that changes m_links. It comes before the
    // source leaves the dataset, as each link still reads its old activity through m_dataSet.
    for (TDataLink* link : std::vector<TDataLink*>(m_links))
        link->sourceGone();
    if (m_dataSet) {
        auto& sources = m_dataSet->m_dataSources;
        sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
    }
}

void TDataSource::SetDataSet(TClientDataSet* dataSet)
{
    if (dataSet == m_dataSet)
        return;
    const bool wasActive = m_dataSet && m_dataSet->Active();
    if (m_dataSet) {
        auto& sources = m_dataSet->m_dataSources;
        sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
    }
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->m_dataSources.push_back(this);
    // Compared with the state read before the switch: open to closed gives ActiveChanged, closed
    // to closed gives nothing.
    const bool active = m_dataSet && m_dataSet->Active();
    for (TDataLink* link : std::vector<TDataLink*>(m_links)) {
        if (wasActive != active)
            link->ActiveChanged();
        else if (active)
            link->DataSetChanged();
    }
}

void TDataSource::Edit()
{
    if (m_autoEdit && m_dataSet && m_dataSet->State() == TDataSetState::dsBrowse)
        m_dataSet->Edit();
}

void TDataSource::addLink(TDataLink* link)
{
    m_links.push_back(link);
}

void TDataSource::removeLink(TDataLink* link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

void TDataSource::dataSetGone()
{
    // The dataset is being destroyed: its links were told it closed; now it is simply gone.
    m_dataSet = nullptr;
}

} // namespace clientpick
