#pragma once

namespace clientpick {

class TClientDataSet;
class TDataSource;
class TField;

// The base of every observer of a data source: a control derives from it and overrides the notices
// it cares about. The link registers with its source itself and leaves it when destroyed.
//
// Order of notices from the dataset (grids rely on it):
//   Open / Data assigned  ActiveChanged, then the dataset's AfterOpen and AfterScroll.
//   Close                 BeforeClose, then ActiveChanged (the set is closed by then).
//   a move / Locate       DataSetScrolled(distance) [Locate: then CurrentRowCentred], then AfterScroll.
//   Edit                  EditingChanged.
//   Insert / Append       EditingChanged, DataSetChanged, then AfterScroll.
//   Post / Cancel         EditingChanged, DataSetChanged.
//   a field's value set   RecordChanged(field).
//   a display label set   LayoutChanged.
// An error raised by one link does not keep the others from being told; the first one passes on
// to the caller of the dataset's operation once all were told.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    // The source this link observes; nullptr for none.
    TDataSource* DataSource() const { return m_dataSource; }
    // Leaves the old source and joins the new one; when that changes whether the link is active,
    // ActiveChanged follows. Nothing happens when it is the same source.
    void SetDataSource(TDataSource* dataSource);
    // The source's dataset; nullptr without a source.
    TClientDataSet* DataSet() const;
    // True when the source's dataset is open.
    bool Active() const;

protected:
    // The dataset opened or closed (or the link's dataset changed so): the whole content is new.
    virtual void ActiveChanged() { }
    // The content changed while open (rows added, posted, cancelled, another dataset shown).
    virtual void DataSetChanged() { }
    // The current row moved by distance rows (0 after a First, Last or Locate on the same row).
    virtual void DataSetScrolled(int distance) { (void)distance; }
    // A field value of the current row changed (field may be null: the whole row).
    virtual void RecordChanged(TField* field) { (void)field; }
    // The dataset entered or left dsEdit/dsInsert.
    virtual void EditingChanged() { }
    // The field list or a field's display properties changed.
    virtual void LayoutChanged() { }
    // After a Locate: show the current row near the middle of the visible rows.
    virtual void CurrentRowCentred() { }

private:
    friend class TClientDataSet;
    friend class TDataSource;

    void sourceGone();

    TDataSource* m_dataSource = nullptr;
};

} // namespace clientpick
