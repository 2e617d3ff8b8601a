/*
 * Implements a dataset that fetches a packet of rows from an application server, or takes one from
 * the caller, and lets code browse, search and edit them in memory. Opening decodes the packet
 * into a store, binds fields to its columns and tells the linked controls; closing undoes this and
 * may send the server a reset call. One cursor, m_current with its two end flags, marks the
 * current row. While a row is edited its cells live in m_buffer, reads of that row come from
 * there, and Post writes the differences to the store. Methods that move the cursor post a pending
 * edit first, then notify links before running AfterScroll.
 */
#include "data/TClientDataSet.h"

#include <algorithm>
#include <array>
#include <exception>

#include "data/FieldValue_p.h"
#include "data/PacketDecoder_p.h"
#include "data/ParamMarkers.h"
#include "data/RecordStore_p.h"
#include "data/TDCOMConnection.h"
#include "data/TDataLink.h"
#include "data/TDataSource.h"
#include "data/TextFold_p.h"
#include "protocol/Errors.h"

namespace clientpick {

using detail::CellValue;
using packet::FieldKind;

namespace {

[[noreturn]] void listIndexError(int index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

bool isIntegerKind(FieldKind k)
{
    return k == FieldKind::SmallInt || k == FieldKind::Integer || k == FieldKind::LargeInt;
}

// Two nulls are equal whatever their word and bytes hold.
bool sameCell(const CellValue& a, const CellValue& b)
{
    return a.null == b.null && (a.null || (a.word == b.word && a.bytes == b.bytes));
}

// Compares texts as Locate does; the key is folded once.
struct TextMatch {
    // A view, not a copy: the searched text must outlive the matcher, as searchRow's argument
    // does.
    std::string_view key;
    std::u32string folded;
    std::array<bool, 256> leadBytes {}; // first bytes a match can start with, when folding
    bool caseInsensitive;
    bool partial;

    TextMatch(std::string_view k, TLocateOptions options)
        : key(k)
        , caseInsensitive(options & loCaseInsensitive)
        , partial(options & loPartialKey)
    {
        if (caseInsensitive) {
            folded = text::foldedCodePoints(k);
            if (!folded.empty())
                leadBytes = text::leadBytesFoldingTo(folded.front());
        }
    }
    bool operator()(std::string_view value) const
    {
        // substr stops at the end of a short value, so with key "ab" a partial match takes "abc"
        // and refuses "a".
        if (!caseInsensitive)
            return partial ? value.substr(0, key.size()) == key : value == key;
        // With an empty key a partial search takes the first value that is not null, and a full
        // one only an empty text.
        if (folded.empty())
            return partial || value.empty();
        // The first byte rules out most rows cheaply before the costlier folding; the emptiness
        // test must precede front().
        return !value.empty() && leadBytes[static_cast<unsigned char>(value.front())]
            && text::foldedMatch(value, folded, partial);
    }
};

} // namespace

TClientDataSet::TClientDataSet(std::string name)
    : m_name(std::move(name))
{
}

// Closes without events, busy check or reset call, then detaches from both sides so that neither
// the data sources nor the connection keep a pointer to this dataset.
TClientDataSet::~TClientDataSet()
{
    try {
        closeDataSet(true);
    } catch (...) {
        // A link that fails while the dataset goes away has nobody left to tell.
    }
    // Walks a copy, so the list may change while the sources are told.
    for (TDataSource* source : std::vector<TDataSource*>(m_dataSources))
        source->dataSetGone();
    if (m_remoteServer)
        m_remoteServer->removeDataSet(this);
}

void TClientDataSet::databaseError(const std::string& message) const
{
    throw EDatabaseError(m_name + ": " + message);
}

void TClientDataSet::checkActive() const
{
    if (!Active())
        databaseError("Cannot perform this operation on a closed dataset");
}

// Reads m_store without a test, so callers run checkActive() first.
void TClientDataSet::checkCanModify() const
{
    if (m_store->flags() & packet::kFlagReadOnly)
        databaseError("Cannot modify a read-only dataset");
}

// Refuses while this dataset's own Open waits for the server, and also while its connection is
// busy with another call.
void TClientDataSet::checkNotBusy() const
{
    if (m_calling || (m_remoteServer && m_remoteServer->Busy()))
        databaseError("Cannot perform this operation while a call to the application server is running");
}

void TClientDataSet::SetCommandText(const std::string& text)
{
    // An unchanged text returns before the busy check, so assigning the same value is harmless
    // during a call.
    if (text == m_commandText)
        return;
    checkNotBusy();
    m_commandText = text;
    // The parameter names are derived from the text and replaced with it, so Open sends a matching
    // pair.
    m_params = findParamMarkers(text);
}

void TClientDataSet::SetProviderName(const std::string& name)
{
    if (name == m_providerName)
        return;
    checkNotBusy();
    m_providerName = name;
}

// Keeps both connections' lists in step with m_remoteServer; a null connection just detaches the
// dataset.
void TClientDataSet::SetRemoteServer(TDCOMConnection* connection)
{
    if (connection == m_remoteServer)
        return;
    checkNotBusy();
    if (m_remoteServer)
        m_remoteServer->removeDataSet(this);
    m_remoteServer = connection;
    if (m_remoteServer)
        m_remoteServer->addDataSet(this);
}

// Allowed only while closed, when m_fields holds nothing but declared fields. So declared fields
// fill the first m_declaredCount places, and openOn and closeDataSet rely on that. The dataset
// owns the field; the returned pointer stays valid as the list grows, because the list holds
// pointers.
TField* TClientDataSet::AddField(const std::string& fieldName, FieldKind kind, int size, bool required)
{
    if (Active())
        databaseError("Cannot perform this operation on an open dataset");
    checkNotBusy();
    auto field = std::make_unique<TField>(this, fieldName, kind, size, required);
    field->m_declared = true;
    field->m_name = m_name + fieldName;
    m_fields.push_back(std::move(field));
    ++m_declaredCount;
    return m_fields.back().get();
}

void TClientDataSet::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TClientDataSet::Open()
{
    if (Active())
        return;
    if (!m_remoteServer || m_providerName.empty())
        databaseError("Missing data provider or data packet");
    checkNotBusy();
    // What the call needs, its own: it may outlive this Open when the wait for it is abandoned.
    struct Request {
        std::shared_ptr<IAppServer> server;
        std::string providerName;
        std::string commandText;
        std::vector<std::string> params;
        std::string packet;
    };
    auto request = std::make_shared<Request>();
    // A shared reference keeps the server object alive for a call that is still running after the
    // connection has let go of it.
    request->server = m_remoteServer->sharedServer();
    request->providerName = m_providerName;
    // The statement of this call, whatever happens to the properties while it runs.
    request->params = m_params;
    request->commandText = m_commandText;
    {
        // Makes checkNotBusy() refuse changes and a second Open during the wait; Done clears it on
        // a throw too.
        m_calling = true;
        struct Done {
            bool& calling;
            ~Done() { calling = false; }
        } done { m_calling };
        // The lambda owns a reference to request and touches nothing of the dataset, so it can
        // finish after Open has left.
        m_remoteServer->runCall([request] {
            std::int32_t recsOut = 0;
            std::string ownerData;
            request->packet = request->server->AS_GetRecords(request->providerName, -1, recsOut,
                packet::kOptionFieldDescriptions, request->commandText, request->params, ownerData);
        });
    }
    const std::string packet = std::move(request->packet);
    // An answer without bytes is reported like a missing provider, and the dataset stays closed.
    if (packet.empty())
        databaseError("Missing data provider or data packet");
    // The packet goes when this returns: the decoder gives its pages back as it has read them.
    openOn(packet, true, true);
}

void TClientDataSet::openOn(std::string_view bytes, bool fromProvider, bool disposable)
{
    // Only a provider's packet is compared with the rows kept from the last close. For other
    // packets the next line frees those rows before the decoder allocates new ones.
    std::unique_ptr<detail::RecordStore> previous = fromProvider ? std::move(m_lastRows) : nullptr;
    m_lastRows.reset();
    std::unique_ptr<detail::RecordStore> store = detail::decodePacket(bytes, std::move(previous), disposable);
    const std::vector<packet::FieldDesc>& columns = store->columns();

    // Build or bind every field before anything changes, so a failure leaves the set as it was.
    std::vector<int> binding(m_declaredCount, -1);
    std::vector<std::unique_ptr<TField>> created;
    // With declared fields the packet must contain each of them with an acceptable kind, in any
    // position. Columns that no declared field names get no field but stay in the store. For
    // columns ID, NAME and a single declared field NAME, binding is {1}.
    if (m_declaredCount > 0) {
        for (std::size_t i = 0; i < m_declaredCount; ++i) {
            const TField& field = *m_fields[i];
            const auto col = std::find_if(columns.begin(), columns.end(),
                [&](const packet::FieldDesc& d) { return text::sameAsciiName(d.name, field.m_fieldName); });
            if (col == columns.end())
                databaseError("Field '" + field.m_fieldName + "' not found");
            if (!detail::fieldAcceptsColumn(field.m_kind, col->kind))
                databaseError("Type mismatch for field '" + field.m_fieldName
                    + "', expecting: " + std::string(packet::kindName(field.m_kind))
                    + " actual: " + std::string(packet::kindName(col->kind)));
            binding[i] = static_cast<int>(col - columns.begin());
        }
    } else {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const packet::FieldDesc& d = columns[c];
            // Only these two kinds pass on the packet's size; for the others the field gets 0.
            const bool sized = d.kind == FieldKind::String || d.kind == FieldKind::FixedChar;
            auto field
                = std::make_unique<TField>(this, d.name, d.kind, sized ? static_cast<int>(d.size) : 0, d.required);
            field->m_column = static_cast<int>(c);
            // A label that is empty or repeats the field name is not stored.
            if (d.displayLabel && !d.displayLabel->empty() && *d.displayLabel != d.name)
                field->m_label = d.displayLabel;
            created.push_back(std::move(field));
        }
    }

    for (std::size_t i = 0; i < m_declaredCount; ++i) {
        TField& field = *m_fields[i];
        field.m_column = binding[i];
        // A label in the packet replaces the declared field's own, and an empty one or one equal
        // to the name clears it. A packet without a label leaves the field's label alone.
        const auto& label = columns[static_cast<std::size_t>(binding[i])].displayLabel;
        if (label)
            field.m_label = (label->empty() || *label == field.m_fieldName) ? std::nullopt : label;
    }
    for (auto& field : created)
        m_fields.push_back(std::move(field));
    // The store object itself does not move, only its owner, so columns still refers to valid
    // data.
    m_store = std::move(store);
    m_buffer.clear();
    m_state = TDataSetState::dsBrowse;
    m_current = 0;
    m_bof = true;
    // An empty set is at its beginning and its end at once.
    m_eof = m_store->rowCount() == 0;
    m_fromProvider = fromProvider;

    // Sent after store, fields and cursor are in place, since links may read rows from inside the
    // notification.
    notify(Notice::ActiveChanged);
    runEvent(AfterOpen);
    // Asked again because a link or AfterOpen may have closed the dataset.
    if (Active() && RecordCount() > 0)
        runEvent(AfterScroll);
}

void TClientDataSet::Close()
{
    closeDataSet(false);
}

// Drops a pending edit instead of posting it. A failing link or reset call does not stop the
// closing: the first error is kept and rethrown once the dataset is closed.
void TClientDataSet::closeDataSet(bool destroying)
{
    if (!Active())
        return;
    if (!destroying) {
        checkNotBusy();
        runEvent(BeforeClose);
        if (!Active())
            return; // BeforeClose closed the set itself
    }
    // Decided now because it needs the store's flags and m_fromProvider, both gone by the time the
    // call is made.
    const bool resetCall = !destroying && m_fromProvider && m_remoteServer && m_remoteServer->Connected()
        && !(m_store->flags() & packet::kFlagNoResetCall);
    // The state changes before the links are told, so they find a dataset that is already
    // inactive.
    m_state = TDataSetState::dsInactive;
    m_buffer.clear();

    std::exception_ptr error;
    try {
        notify(Notice::ActiveChanged);
    } catch (...) {
        error = std::current_exception();
    }

    // Unchanged provider rows are kept for the next Open, where the decoder can return them if the
    // same packet arrives. An edit that was never posted touched only m_buffer, so it does not
    // prevent this; an insert does.
    if (!destroying && m_fromProvider && m_store->asFilled())
        m_lastRows = std::move(m_store);
    m_store.reset();
    // Fields made from the packet go, and pointers to them with them; declared fields stay,
    // unbound by column -1.
    m_fields.erase(m_fields.begin() + static_cast<std::ptrdiff_t>(m_declaredCount), m_fields.end());
    for (auto& field : m_fields)
        field->m_column = -1;
    m_current = 0;
    m_bof = m_eof = true;
    m_fromProvider = false;

    // Comes last, so a server that fails or is slow meets a dataset whose own state is already
    // closed. The lambda holds its own copies of what it needs.
    if (resetCall) {
        try {
            m_remoteServer->runCall([server = m_remoteServer->sharedServer(), providerName = m_providerName] {
                std::int32_t recsOut = 0;
                std::string ownerData;
                server->AS_GetRecords(providerName, 0, recsOut, packet::kOptionReset, {}, {}, ownerData);
            });
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// Posts a pending edit first, so the packet includes it; this can throw when a required field is
// null. A closed dataset gives an empty string.
std::string TClientDataSet::Data()
{
    if (!Active())
        return {};
    postPending();
    return m_store->encode();
}

void TClientDataSet::SetData(std::string_view packet)
{
    // Close() returns early on an inactive set without checking, so a running Open has to be
    // caught here.
    checkNotBusy();
    Close();
    // An empty packet only closes the dataset.
    if (packet.empty())
        return;
    // Rows given by the caller cause no reset call on closing and are not kept for the next Open.
    openOn(packet, false);
}

TField* TClientDataSet::Fields(int i) const
{
    if (i < 0 || i >= FieldCount())
        listIndexError(i);
    return m_fields[static_cast<std::size_t>(i)].get();
}

// Names compare without regard to ASCII case and the first match wins; null when there is none,
// where FieldByName throws.
TField* TClientDataSet::FindField(const std::string& fieldName) const
{
    for (const auto& field : m_fields)
        if (text::sameAsciiName(field->m_fieldName, fieldName))
            return field.get();
    return nullptr;
}

TField* TClientDataSet::FieldByName(const std::string& fieldName) const
{
    TField* field = FindField(fieldName);
    if (!field)
        databaseError("Field '" + fieldName + "' not found");
    return field;
}

int TClientDataSet::RecordCount() const
{
    return m_store ? m_store->rowCount() : 0;
}

// Counts from 1, unlike m_current; 0 means there are no rows.
int TClientDataSet::RecNo() const
{
    return RecordCount() > 0 ? m_current + 1 : 0;
}

void TClientDataSet::runEvent(const std::function<void(TClientDataSet&)>& event)
{
    if (event)
        event(*this);
}

// Tells the links of each source in turn. Links may add or remove links and sources meanwhile, so
// copies are walked and each entry is looked up again before use. A link that throws does not keep
// the others from hearing; the first error is rethrown at the end.
void TClientDataSet::notify(Notice notice, int distance, TField* field)
{
    std::exception_ptr error;
    for (TDataSource* source : std::vector<TDataSource*>(m_dataSources)) {
        if (std::find(m_dataSources.begin(), m_dataSources.end(), source) == m_dataSources.end())
            continue; // removed by an earlier link
        for (TDataLink* link : std::vector<TDataLink*>(source->m_links)) {
            if (std::find(source->m_links.begin(), source->m_links.end(), link) == source->m_links.end())
                continue;
            try {
                switch (notice) {
                case Notice::ActiveChanged:
                    link->ActiveChanged();
                    break;
                case Notice::DataSetChanged:
                    link->DataSetChanged();
                    break;
                case Notice::DataSetScrolled:
                    link->DataSetScrolled(distance);
                    break;
                case Notice::RecordChanged:
                    link->RecordChanged(field);
                    break;
                case Notice::EditingChanged:
                    link->EditingChanged();
                    break;
                case Notice::LayoutChanged:
                    link->LayoutChanged();
                    break;
                case Notice::CurrentRowCentred:
                    link->CurrentRowCentred();
                    break;
                }
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// Post throws when a required field is null, so a cursor move that calls this stops before the
// cursor changes.
void TClientDataSet::postPending()
{
    if (isEditing())
        Post();
}

void TClientDataSet::scrolled(int distance)
{
    notify(Notice::DataSetScrolled, distance);
    runEvent(AfterScroll);
}

void TClientDataSet::First()
{
    checkActive();
    runEvent(BeforeScroll);
    postPending();
    const int old = m_current;
    // m_eof stays false on a set with a single row: the flag marks a move to the end, not merely
    // standing on the last row.
    m_current = 0;
    m_bof = true;
    m_eof = RecordCount() == 0;
    scrolled(m_current - old);
}

void TClientDataSet::Last()
{
    checkActive();
    runEvent(BeforeScroll);
    postPending();
    const int old = m_current;
    // An empty set would give -1; the cursor stays at 0 and both flags are set.
    m_current = std::max(RecordCount() - 1, 0);
    m_eof = true;
    m_bof = RecordCount() == 0;
    scrolled(m_current - old);
}

// Returns the rows really moved, negative for upwards. With 10 rows, m_current 7 and distance 5
// the target 12 is cut to 9, m_eof is set and the result is 2. Landing exactly on row 9 leaves
// m_eof false; only a step beyond it sets the flag.
int TClientDataSet::MoveBy(int distance)
{
    checkActive();
    runEvent(BeforeScroll);
    postPending();
    // Comes after BeforeScroll and the post, so these happen even when the cursor cannot move.
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    const std::int64_t count = RecordCount();
    // Summed in 64 bits, as m_current plus a large distance could overflow an int.
    std::int64_t target = static_cast<std::int64_t>(m_current) + distance;
    m_bof = m_eof = false;
    if (target >= count) {
        target = count - 1;
        m_eof = true;
    }
    if (target < 0) {
        target = 0;
        m_bof = true;
    }
    const int moved = static_cast<int>(target) - m_current;
    m_current = static_cast<int>(target);
    scrolled(moved);
    return moved;
}

// Searches from the top, not from the cursor, and skips nulls. When nothing matches, the cursor
// and its flags stay as they were, though a pending edit has been posted. An unknown field name
// throws.
bool TClientDataSet::Locate(const std::string& fieldName, const std::string& value, TLocateOptions options)
{
    checkActive();
    runEvent(BeforeScroll);
    postPending();
    const TField* field = FieldByName(fieldName);
    const int row = searchRow(*field, value, options);
    if (row < 0)
        return false;
    const int distance = row - m_current;
    m_current = row;
    m_bof = m_eof = false;
    // Does not use scrolled(), because the links must be asked to centre the row between the
    // scroll notice and AfterScroll.
    notify(Notice::DataSetScrolled, distance);
    notify(Notice::CurrentRowCentred);
    runEvent(AfterScroll);
    return true;
}

// Picks the comparison by the field's kind, while the packet's column description tells how to
// read the stored word. Returns the row in dataset order or -1. The field must be bound, which
// holds for all fields while the dataset is open.
int TClientDataSet::searchRow(const TField& field, const std::string& value, TLocateOptions options) const
{
    const auto col = static_cast<std::size_t>(field.m_column);
    const packet::FieldDesc& column = m_store->columns()[col];
    const FieldKind kind = field.m_kind;

    if (packet::isTextKind(kind)) {
        const TextMatch match(value, options);
        return m_store->findRow(col, [&](std::uint64_t, std::string_view bytes) { return match(bytes); });
    }
    if (isIntegerKind(kind)) {
        // Compared as whole numbers when possible, because large 64-bit values lose digits as
        // doubles. Text that parses only as a floating number is compared as double, so a fraction
        // such as 2.5 matches no integer.
        if (const auto whole = detail::parseInteger(value))
            return m_store->findRow(
                col, [&](std::uint64_t w, std::string_view) { return detail::cellAsInteger(column, w) == *whole; });
        const auto number = detail::parseFloat(value);
        if (!number)
            throw EDatabaseError("'" + value + "' is not a valid integer value");
        return m_store->findRow(col, [&](std::uint64_t w, std::string_view) {
            return static_cast<double>(detail::cellAsInteger(column, w)) == *number;
        });
    }
    // Equality is exact, with no tolerance. Text that is no number throws instead of finding
    // nothing.
    if (kind == FieldKind::Float || kind == FieldKind::Bcd) {
        const auto number = detail::parseFloat(value);
        if (!number)
            throw EDatabaseError("'" + value + "' is not a valid floating point value");
        return m_store->findRow(
            col, [&](std::uint64_t w, std::string_view) { return detail::cellAsFloat(column, w) == *number; });
    }
    // Dates, times, booleans and blobs compare by their text form.
    const TextMatch match(value, options);
    // Formats each non-null cell as it would be displayed, so the search text must be written in
    // that form; the case and partial options apply to it.
    return m_store->findRow(col,
        [&](std::uint64_t w, std::string_view bytes) { return match(detail::formatCell(kind, column, w, bytes)); });
}

std::string TClientDataSet::DisplayTextAt(int row, int fieldIndex) const
{
    const TField* field = Fields(fieldIndex);
    // Rows count from 0. Checked here because cellText would give an empty text for a row out of
    // range instead of an error.
    if (row < 0 || row >= RecordCount())
        listIndexError(row);
    return cellText(*field, row);
}

bool TClientDataSet::IsNullAt(int row, int fieldIndex) const
{
    const TField* field = Fields(fieldIndex);
    if (row < 0 || row >= RecordCount())
        listIndexError(row);
    return cellIsNull(*field, row);
}

// Also true for a closed dataset, an unbound field or a row out of range. The other cell readers
// call this first and so need no checks of their own before indexing the store or the buffer.
bool TClientDataSet::cellIsNull(const TField& field, int row) const
{
    if (!Active() || field.m_column < 0 || row < 0 || row >= RecordCount())
        return true;
    const auto col = static_cast<std::size_t>(field.m_column);
    // The row being edited is read from the buffer, so unposted changes show up at once.
    if (isEditing() && row == m_current)
        return m_buffer[col].null;
    return m_store->isNull(row, col);
}

std::string TClientDataSet::cellText(const TField& field, int row) const
{
    if (cellIsNull(field, row))
        return {};
    const auto col = static_cast<std::size_t>(field.m_column);
    const packet::FieldDesc& column = m_store->columns()[col];
    if (isEditing() && row == m_current)
        return detail::formatCell(field.m_kind, column, m_buffer[col].word, m_buffer[col].bytes);
    return detail::formatCell(field.m_kind, column, m_store->word(row, col), m_store->bytes(row, col));
}

double TClientDataSet::cellFloat(const TField& field, int row) const
{
    if (cellIsNull(field, row))
        return 0;
    const auto col = static_cast<std::size_t>(field.m_column);
    const packet::FieldDesc& column = m_store->columns()[col];
    // The column's kind decides, not the field's: in a text column the word is an offset and a
    // length, not a number. Text that does not parse reads as 0.
    if (packet::isTextKind(column.kind) || column.kind == FieldKind::Blob)
        return detail::parseFloat(cellText(field, row)).value_or(0);
    const bool buffered = isEditing() && row == m_current;
    return detail::cellAsFloat(column, buffered ? m_buffer[col].word : m_store->word(row, col));
}

std::int64_t TClientDataSet::cellInteger(const TField& field, int row) const
{
    if (cellIsNull(field, row))
        return 0;
    const auto col = static_cast<std::size_t>(field.m_column);
    const packet::FieldDesc& column = m_store->columns()[col];
    // As in cellFloat, a text column is parsed from its text, with 0 when that is no integer.
    if (packet::isTextKind(column.kind) || column.kind == FieldKind::Blob)
        return detail::parseInteger(cellText(field, row)).value_or(0);
    const bool buffered = isEditing() && row == m_current;
    return detail::cellAsInteger(column, buffered ? m_buffer[col].word : m_store->word(row, col));
}

// Changes only m_buffer; the store sees the value at Post, and Cancel drops it.
void TClientDataSet::setCellText(TField& field, const std::string& text)
{
    checkActive();
    if (!isEditing())
        databaseError("Dataset not in edit or insert mode");
    const auto col = static_cast<std::size_t>(field.m_column);
    CellValue value = detail::parseCell(field.m_kind, m_store->columns()[col], field.m_fieldName, text);
    // Setting the value a cell already has sends no notice to the links.
    if (sameCell(value, m_buffer[col]))
        return;
    m_buffer[col] = std::move(value);
    notify(Notice::RecordChanged, 0, &field);
}

void TClientDataSet::labelChanged()
{
    notify(Notice::LayoutChanged);
}

void TClientDataSet::Edit()
{
    checkActive();
    if (isEditing())
        return;
    checkCanModify();
    // There is no row to copy into the buffer, so editing an empty dataset adds a row instead.
    if (RecordCount() == 0) {
        Append();
        return;
    }
    // The whole row is copied, one buffer cell per column rather than per field, so m_buffer is
    // indexed by column number.
    const std::size_t columns = m_store->columns().size();
    m_buffer.clear();
    m_buffer.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c)
        m_buffer.push_back(m_store->cell(m_current, c));
    m_state = TDataSetState::dsEdit;
    notify(Notice::EditingChanged);
}

void TClientDataSet::Insert()
{
    addRow(m_current);
}

void TClientDataSet::Append()
{
    addRow(RecordCount());
}

// Puts a row of nulls into the store at once and edits it like any other; Cancel takes it out
// again. RecordCount() therefore already includes a row that has not been posted.
void TClientDataSet::addRow(int position)
{
    checkActive();
    checkCanModify();
    runEvent(BeforeScroll);
    postPending();
    // Clamped after BeforeScroll and the post, as either may change the number of rows.
    // RecordCount() itself is allowed and means after the last row.
    position = std::clamp(position, 0, RecordCount());
    m_store->insertRow(position);
    m_current = position;
    // Matches the null cells just inserted, so Post writes only what was filled in.
    m_buffer.assign(m_store->columns().size(), CellValue {});
    m_state = TDataSetState::dsInsert;
    m_bof = m_eof = false;
    notify(Notice::EditingChanged);
    notify(Notice::DataSetChanged);
    runEvent(AfterScroll);
}

void TClientDataSet::Post()
{
    if (!isEditing())
        return;
    // All required fields are checked before any cell is written, so a refusal leaves the store,
    // the buffer and the edit state as they were.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const TField& field = *m_fields[i];
        if (field.m_required && field.m_column >= 0 && m_buffer[static_cast<std::size_t>(field.m_column)].null)
            throw EDatabaseError("Field '" + field.m_fieldName + "' must have a value");
    }
    // Writing only changed cells matters twice: setCell would append another copy of an unchanged
    // text, and it marks the store as changed. An Edit posted without changes thus leaves the rows
    // reusable for the next Open.
    for (std::size_t c = 0; c < m_buffer.size(); ++c)
        if (!sameCell(m_buffer[c], m_store->cell(m_current, c)))
            m_store->setCell(m_current, c, m_buffer[c]);
    m_buffer.clear();
    m_state = TDataSetState::dsBrowse;
    notify(Notice::EditingChanged);
    notify(Notice::DataSetChanged);
}

void TClientDataSet::Cancel()
{
    if (!isEditing())
        return;
    const bool inserting = m_state == TDataSetState::dsInsert;
    if (inserting) {
        runEvent(BeforeScroll);
        // The inserted row exists in the store, so it must be removed; an edited row was never
        // touched there, and clearing the buffer is enough.
        m_store->removeRow(m_current);
        // After cancelling an append to five rows, m_current is 5 and becomes 4, the last row
        // left. With no rows left it becomes 0.
        m_current = std::clamp(m_current, 0, std::max(RecordCount() - 1, 0));
        if (RecordCount() == 0)
            m_bof = m_eof = true;
    }
    m_buffer.clear();
    m_state = TDataSetState::dsBrowse;
    notify(Notice::EditingChanged);
    notify(Notice::DataSetChanged);
    if (inserting)
        runEvent(AfterScroll);
}

bool TClientDataSet::CanModify() const
{
    return Active() && !(m_store->flags() & packet::kFlagReadOnly);
}

// Counts the rows of the open dataset only; those kept in m_lastRows after a close are not
// included.
std::size_t TClientDataSet::BytesHeld() const
{
    return m_store ? m_store->bytesHeld() : 0;
}

} // namespace clientpick
