/*
 * Builds data packets from literal rows, stands in for the application server that delivers them,
 * and turns dataset notices into text that a test can compare. The packet helpers all end in
 * makePacket, which drives one PacketWriter row by row. RecordingServer hands such a packet to the
 * dataset that opens through it and keeps the arguments of the call. EventLog listens to a dataset
 * by two routes, its event handlers and a data source, and both write to one list, so entries
 * shows how they interleave.
 */
#include "DataTestSupport.h"

#include <algorithm>

#include "data/CustomerFields.h"
#include "protocol/PacketWriter.h"

namespace clientpick::testing {

using packet::FieldDesc;
using packet::FieldKind;

FieldDesc textColumn(const std::string& name, std::uint32_t size)
{
    return FieldDesc { name, FieldKind::String, size, false, 0, std::nullopt };
}

FieldDesc column(const std::string& name, FieldKind kind, std::int32_t scale)
{
    return FieldDesc { name, kind, 0, false, scale, std::nullopt };
}

std::string makePacket(
    const std::vector<FieldDesc>& fields, const std::vector<std::vector<Value>>& rows, std::uint32_t flags)
{
    packet::PacketWriter w(flags, fields);
    for (const auto& row : rows) {
        w.beginRow();
        // The alternative a cell holds picks the writer call; the field's kind is not consulted
        // here, so rows must be built with values that suit their columns.
        for (const Value& v : row) {
            if (std::holds_alternative<std::monostate>(v))
                w.addNull();
            else if (const auto* i = std::get_if<std::int64_t>(&v))
                w.addInt(*i);
            else if (const auto* d = std::get_if<double>(&v))
                w.addDouble(*d);
            else if (const auto* b = std::get_if<bool>(&v))
                w.addBool(*b);
            else if (const auto* s = std::get_if<std::string>(&v))
                w.addText(*s);
            else
                w.addBinary(std::get<Binary>(v).bytes);
        }
        w.endRow();
    }
    return w.finish();
}

std::string textPacket(const std::vector<std::string>& values, std::uint32_t flags)
{
    std::vector<std::vector<Value>> rows;
    // With no values the packet still carries the NAME column, so it describes an empty set.
    for (const std::string& v : values)
        rows.push_back({ v });
    return makePacket({ textColumn("NAME", 20) }, rows, flags);
}

std::string groupPacket(const std::vector<std::pair<std::string, int>>& groups, std::uint32_t flags)
{
    std::vector<std::vector<Value>> rows;
    for (const auto& [id, n] : groups)
        rows.push_back({ id, std::int64_t { n } });
    return makePacket({ textColumn("ID", 4), column("COUNT", FieldKind::Integer) }, rows, flags);
}

std::vector<FieldDesc> customerColumns()
{
    std::vector<FieldDesc> fields;
    // The order of this table fixes the column positions that customerPacket writes by index.
    for (const DeclaredField& f : CustomerFields())
        fields.push_back(
            FieldDesc { f.fieldName, f.kind, static_cast<std::uint32_t>(f.size), f.required, 0, std::nullopt });
    return fields;
}

std::string customerPacket(
    const std::vector<std::string>& ids, const std::vector<FieldDesc>& extra, std::uint32_t flags)
{
    std::vector<FieldDesc> fields = customerColumns();
    // The extras go behind the declared columns, so the fixed positions written below stay valid.
    fields.insert(fields.end(), extra.begin(), extra.end());
    std::vector<std::vector<Value>> rows;
    for (const std::string& id : ids) {
        // A default Value holds std::monostate, so a cell not assigned below is written as null.
        std::vector<Value> row(fields.size());
        row[0] = id;
        row[1] = "Name " + id;
        row[22] = 0.5;
        row[37] = std::int64_t { 5 };
        rows.push_back(std::move(row));
    }
    return makePacket(fields, rows, flags);
}

std::string RecordingServer::AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
    std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params, std::string&)
{
    // onCall gets this local copy, which stays valid even if calls grows while it runs. The call
    // is already recorded by then.
    const Call call { ProviderName, Count, Options, CommandText, Params };
    calls.push_back(call);
    if (onCall)
        onCall(call);
    RecsOut = -1;
    // A reset is recorded and reported like an open but never reaches answer, so an answer
    // function needs no case for it.
    if (Options & packet::kOptionReset)
        return {};
    return answer ? answer(call) : packet;
}

EventLog::EventLog(TClientDataSet& dataSet)
    : m_source("EventLogSource")
{
    m_source.SetDataSet(&dataSet);
    SetDataSource(&m_source);
    auto log = [this](const char* name) { return [this, name](TClientDataSet&) { entries.emplace_back(name); }; };
    dataSet.BeforeClose = log("BeforeClose");
    dataSet.AfterOpen = log("AfterOpen");
    dataSet.BeforeScroll = log("BeforeScroll");
    dataSet.AfterScroll = log("AfterScroll");
    entries.clear(); // joining an open set tells ActiveChanged; the log starts after that
}

EventLog::~EventLog()
{
    // m_source is destroyed before the TDataLink base, so the link has to let go of it here.
    SetDataSource(nullptr);
}

int EventLog::count(const std::string& name) const
{
    return static_cast<int>(std::count(entries.begin(), entries.end(), name));
}

void EventLog::ActiveChanged()
{
    entries.push_back(Active() ? "ActiveChanged(open)" : "ActiveChanged(closed)");
}

void EventLog::DataSetChanged()
{
    entries.emplace_back("DataSetChanged");
}

void EventLog::DataSetScrolled(int distance)
{
    entries.push_back("DataSetScrolled(" + std::to_string(distance) + ")");
}

void EventLog::RecordChanged(TField* field)
{
    // A null field is logged as "RecordChanged()".
    entries.push_back("RecordChanged(" + (field ? field->FieldName() : std::string()) + ")");
}

void EventLog::EditingChanged()
{
    entries.emplace_back("EditingChanged");
}

void EventLog::LayoutChanged()
{
    entries.emplace_back("LayoutChanged");
}

void EventLog::CurrentRowCentred()
{
    entries.emplace_back("CurrentRowCentred");
}

} // namespace clientpick::testing
