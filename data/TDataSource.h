#pragma once

#include <string>
#include <vector>

namespace clientpick {

class TClientDataSet;
class TDataLink;
class TField;

// Joins a dataset to the controls that show it: each control's TDataLink registers with the source,
// and the source passes the dataset's notices on to every link in the order they joined. A source
// outlives neither its dataset's notices nor its links: destroying it detaches its links (which are
// then left with no source), and destroying the dataset leaves the source with none.
class TDataSource {
public:
    // name is the component name, e.g. "DataSource1".
    explicit TDataSource(std::string name);
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    // The component name.
    const std::string& Name() const { return m_name; }
    // The dataset shown; nullptr for none.
    TClientDataSet* DataSet() const { return m_dataSet; }
    // Shows another dataset; the links are told ActiveChanged when that changes whether they are
    // active, DataSetChanged when both datasets are open. Nothing happens when it is the same one.
    void SetDataSet(TClientDataSet* dataSet);
    // True: controls start editing the dataset on demand (Edit).
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }
    // Starts editing the dataset's current row when AutoEdit is on and the dataset is browsing.
    void Edit();
    // The links registered, in the order they joined.
    const std::vector<TDataLink*>& DataLinks() const { return m_links; }

private:
    friend class TClientDataSet;
    friend class TDataLink;

    void addLink(TDataLink* link);
    void removeLink(TDataLink* link);
    void dataSetGone();

    std::string m_name;
    TClientDataSet* m_dataSet = nullptr;
    std::vector<TDataLink*> m_links;
    bool m_autoEdit = true;
};

} // namespace clientpick
