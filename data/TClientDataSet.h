#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/TField.h"
#include "protocol/DataPacket.h"

namespace clientpick {

class TDataSource;
class TDCOMConnection;

namespace detail {
class RecordStore;
struct CellValue;
} // namespace detail

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TLocateOption : unsigned char { loCaseInsensitive = 1, loPartialKey = 2 };
// A set of TLocateOption bits.
using TLocateOptions = unsigned char;

// A client dataset: holds one result of its provider in memory, every row fetched at once, rows in
// the order the server sent them. Errors are EDatabaseError with the user's text; the messages
// "Missing data provider or data packet", "Field '%s' not found", "Type mismatch for field '%s',
// expecting: %s actual: %s" and "Cannot perform this operation on a closed dataset" carry the
// component name, a colon and a space in front ("ClientDataSet1: Field 'CUST_ID' not found").
//
// Events (std::function members receiving the sender) and when they run:
//   AfterOpen    after Open or a Data assignment has made the set open and told the data links.
//   AfterScroll  after a move of the current row (see the moves), after Open when it brought rows,
//                after a successful Locate; always after the data links were told.
//   BeforeScroll first thing in every move, Locate, Insert and Append.
//   BeforeClose  first thing in Close of an open set; an error in it keeps the set open.
// Events run on the caller's thread before the operation returns; an error raised by an event
// passes to the caller of the operation.
//
// While a call to the server runs for the set (its Open, its reset call) or for any set on the same
// connection, the set is busy: Open, Close, SetData, SetCommandText, SetProviderName,
// SetRemoteServer and AddField raise "<Name>: Cannot perform this operation while a call to the
// application server is running" and change nothing. (A user interface that keeps its windows alive
// during a call may deliver the host's queued calls meanwhile; they must not start a second call or
// change what the running one answers.)
class TClientDataSet {
public:
    // name is the component name, e.g. "ClientDataSet1".
    explicit TClientDataSet(std::string name);
    // Closes without events and without the reset call, and detaches its data sources.
    ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    // The component name.
    const std::string& Name() const { return m_name; }

    // The statement sent to the provider on the next Open. Setting it also finds its parameter
    // markers (findParamMarkers), which travel with it as parameters without values.
    const std::string& CommandText() const { return m_commandText; }
    void SetCommandText(const std::string& text);
    // The parameter markers of CommandText.
    const std::vector<std::string>& Params() const { return m_params; }
    // The provider on the application server ("DataSetProvider1").
    const std::string& ProviderName() const { return m_providerName; }
    void SetProviderName(const std::string& name);
    // The connection to the application server; the dataset does not own it.
    TDCOMConnection* RemoteServer() const { return m_remoteServer; }
    void SetRemoteServer(TDCOMConnection* connection);

    // Declares a field before the first open; declared fields exist while the set is closed and are
    // bound by name to the packet's columns on every open. The component name is the dataset's name
    // followed by the field name. Only while closed.
    TField* AddField(const std::string& fieldName, packet::FieldKind kind, int size = 0, bool required = false);

    // True while open.
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    // Open(true) or Close(false).
    void SetActive(bool active);
    // Sends CommandText to the provider (Count -1, Options 1) and opens on the packet:
    //  1. fields: declared fields are bound to their columns by name and kind, in declaration
    //     order; otherwise one field per column is created, in column order;
    //  2. the current row is the first row; the set is open; data links are told ActiveChanged;
    //  3. AfterOpen runs; 4. AfterScroll runs only when there are rows.
    // A failure in fetching or step 1 leaves the set closed and runs no event. An error in
    // AfterOpen leaves the set open and skips AfterScroll. An open set ignores Open.
    void Open();
    // Ends the result: BeforeClose runs; the set becomes closed and data links are told
    // ActiveChanged; rows, pending changes and the packet's fields are dropped; last, the reset call
    // (Count 0, Options 2, empty text) goes to the provider, unless the packet asked for none or the
    // content did not come from the provider. A closed set ignores Close. (The rows of a provider's
    // packet that had no local change are kept out of sight until the next Open or SetData, so that
    // an Open answered with the very same packet, as the two member statements of one opening are,
    // takes them instead of decoding the packet again.)
    void Close();
    // dsInactive while closed, dsBrowse while open, dsEdit/dsInsert while a row is being changed.
    TDataSetState State() const { return m_state; }

    // The current content as one data packet (field descriptions, every row, the flags); "" while
    // closed. Posts a pending change first.
    std::string Data();
    // Closes the set (with its events), then, unless packet is empty (no packet), opens on a copy of
    // it without asking any server: fields as in Open, then ActiveChanged, AfterOpen, AfterScroll
    // (when there are rows). Throws EPacketError when the packet does not decode; the set then
    // stays closed.
    void SetData(std::string_view packet);

    // The number of fields: declared fields always; the packet's fields only while open.
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    // The field at position i; EListError "List index out of bounds (%d)" outside 0..FieldCount-1.
    TField* Fields(int i) const;
    // The field of that name (ASCII case ignored); "<Name>: Field '%s' not found" when missing.
    TField* FieldByName(const std::string& fieldName) const;
    // The field of that name, or nullptr.
    TField* FindField(const std::string& fieldName) const;

    // Rows held, 0 while closed. A row being inserted counts.
    int RecordCount() const;
    // The current row, counted from 1; 0 while closed or empty.
    int RecNo() const;
    // True when the set is known to be at its first / last row: after Open and First (Bof), after
    // Last (Eof), after an attempt to move past that end; both while closed or empty. A Locate
    // makes neither known.
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }

    // The moves. Each posts a pending change first, after BeforeScroll, and needs an open set
    // ("<Name>: Cannot perform this operation on a closed dataset").
    // First / Last: BeforeScroll, move, tell the data links DataSetScrolled, AfterScroll; also when
    // the row was already current, also on an empty set.
    void First();
    void Last();
    // MoveBy: BeforeScroll; then, unless distance is 0 or the set is already known to be at its
    // end in that direction (Bof/Eof), moves up to distance rows, sets Bof/Eof when it had to stop
    // at an end, tells the data links DataSetScrolled and runs AfterScroll. So the first attempt
    // to move past the last row still runs AfterScroll once (the row unchanged); further attempts
    // run nothing after BeforeScroll. Returns the rows actually moved.
    int MoveBy(int distance);
    // MoveBy(1) and MoveBy(-1).
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }

    // Makes the first row, from the top, whose field fieldName matches value the current row:
    //  1. BeforeScroll runs, a pending change is posted;
    //  2. a text field matches when its value equals value or, with loPartialKey, begins with it;
    //     with loCaseInsensitive letters compare without regard to case (Latin with accents and
    //     full-width forms, Greek, Cyrillic; Han compares exactly). value is literal text. A null
    //     never matches.
    //  3. a number field matches when its value equals the number value spells (options do not
    //     apply); a text that spells no number raises EDatabaseError ("'x' is not a valid floating
    //     point value", "... integer value").
    //  4. found: the row becomes current (also when it already was), the data links are told
    //     DataSetScrolled and then CurrentRowCentred, AfterScroll runs, true is returned;
    //     not found: nothing moves, no event runs beyond step 1, false is returned.
    // Needs an open set ("<Name>: Cannot perform this operation on a closed dataset").
    bool Locate(const std::string& fieldName, const std::string& value, TLocateOptions options);

    // A row's value for grids, without moving the current row (row 0-based, < RecordCount();
    // fieldIndex as for Fields). The row being edited shows its pending values.
    std::string DisplayTextAt(int row, int fieldIndex) const;
    bool IsNullAt(int row, int fieldIndex) const;

    // Local changes, kept in memory only; nothing is ever sent to the server and the next Close
    // discards them.
    // Edit: starts changing the current row (dsEdit; on an empty set Append); data links are told
    // EditingChanged. Insert / Append: run BeforeScroll, post a pending change, add an empty row
    // before the current row / at the end and make it current (dsInsert), tell the data links
    // EditingChanged and DataSetChanged, run AfterScroll. All three raise "<Name>: Cannot modify a
    // read-only dataset" when the packet is read-only.
    void Edit();
    void Insert();
    void Append();
    // Stores the changed row. A required field without a value raises "Field '%s' must have a
    // value" and the row stays in dsEdit/dsInsert. Then the data links are told EditingChanged and
    // DataSetChanged. Does nothing in dsBrowse.
    void Post();
    // Drops the pending change (an inserted row goes again, with BeforeScroll before and
    // AfterScroll after); the data links are told EditingChanged and DataSetChanged.
    void Cancel();
    // False while closed or when the packet is read-only.
    bool CanModify() const;

    // Bytes of memory that the rows hold (0 while closed), for measurements.
    std::size_t BytesHeld() const;

    std::function<void(TClientDataSet&)> BeforeClose;
    std::function<void(TClientDataSet&)> AfterOpen;
    std::function<void(TClientDataSet&)> BeforeScroll;
    std::function<void(TClientDataSet&)> AfterScroll;

private:
    friend class TField;
    friend class TDataSource;
    friend class TDCOMConnection;

    enum class Notice {
        ActiveChanged,
        DataSetChanged,
        DataSetScrolled,
        RecordChanged,
        EditingChanged,
        LayoutChanged,
        CurrentRowCentred
    };

    [[noreturn]] void databaseError(const std::string& message) const;
    void checkActive() const;
    void checkCanModify() const;
    void checkNotBusy() const;
    // disposable: packet is a temporary of the caller's that it throws away after (decodePacket).
    void openOn(std::string_view packet, bool fromProvider, bool disposable = false);
    void closeDataSet(bool destroying);
    void notify(Notice notice, int distance = 0, TField* field = nullptr);
    void runEvent(const std::function<void(TClientDataSet&)>& event);
    void postPending();
    void scrolled(int distance);
    void addRow(int position);
    bool isEditing() const { return m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert; }
    int searchRow(const TField& field, const std::string& value, TLocateOptions options) const;

    // Field access for TField.
    bool cellIsNull(const TField& field, int row) const;
    std::string cellText(const TField& field, int row) const;
    double cellFloat(const TField& field, int row) const;
    std::int64_t cellInteger(const TField& field, int row) const;
    void setCellText(TField& field, const std::string& text);
    void labelChanged();

    std::string m_name;
    std::string m_commandText;
    std::vector<std::string> m_params;
    std::string m_providerName;
    TDCOMConnection* m_remoteServer = nullptr;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::size_t m_declaredCount = 0;
    std::unique_ptr<detail::RecordStore> m_store;
    std::unique_ptr<detail::RecordStore> m_lastRows; // while closed: the last provider packet's rows, unchanged
    std::vector<detail::CellValue> m_buffer; // the row being edited, one cell per column
    TDataSetState m_state = TDataSetState::dsInactive;
    int m_current = 0;
    bool m_bof = true;
    bool m_eof = true;
    bool m_fromProvider = false;
    bool m_calling = false; // a call to the server for this set runs
    std::vector<TDataSource*> m_dataSources;
};

} // namespace clientpick
