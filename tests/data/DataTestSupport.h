#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/TClientDataSet.h"
#include "data/TDataLink.h"
#include "data/TDataSource.h"
#include "protocol/DataPacket.h"
#include "protocol/IAppServer.h"

namespace clientpick::testing {

// A cell of a test packet: null, an integer, a double, a boolean, text, or binary data.
struct Binary {
    std::string bytes;
};
using Value = std::variant<std::monostate, std::int64_t, double, bool, std::string, Binary>;

// Shorthands for field descriptions.
packet::FieldDesc textColumn(const std::string& name, std::uint32_t size = 20);
packet::FieldDesc column(const std::string& name, packet::FieldKind kind, std::int32_t scale = 0);

// A packet with these fields and rows.
std::string makePacket(
    const std::vector<packet::FieldDesc>& fields, const std::vector<std::vector<Value>>& rows, std::uint32_t flags = 0);
// A packet of one text column NAME holding these values.
std::string textPacket(const std::vector<std::string>& values, std::uint32_t flags = 0);
// A group-list packet: ID (text) and COUNT (integer).
std::string groupPacket(const std::vector<std::pair<std::string, int>>& groups, std::uint32_t flags = 0);
// A customer-record packet (every declared column, in order) with one row per identifier; CUST_NAME
// is "Name <id>", CASH_DISCOUNT 0.5, REC_DAY 5, the rest null. extra columns are appended, null.
std::string customerPacket(
    const std::vector<std::string>& ids, const std::vector<packet::FieldDesc>& extra = {}, std::uint32_t flags = 0);
// The customer record's columns as a packet describes them.
std::vector<packet::FieldDesc> customerColumns();

// An application server of the tests' own: records every call and answers with answer().
class RecordingServer : public IAppServer {
public:
    struct Call {
        std::string provider;
        std::int32_t count;
        std::int32_t options;
        std::string commandText;
        std::vector<std::string> params;
    };

    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override;

    std::vector<Call> calls;
    // Answers an open call (the reset call answers ""); the default answers packet.
    std::function<std::string(const Call&)> answer;
    std::string packet;
    // Runs on every call, for logging the order of events.
    std::function<void(const Call&)> onCall;
};

// Records dataset events and data-link notices as text, in order: "AfterOpen", "ActiveChanged(open)",
// "DataSetScrolled(1)", ... The log starts empty, also when the dataset is already open.
class EventLog : public TDataLink {
public:
    explicit EventLog(TClientDataSet& dataSet);
    ~EventLog() override;

    std::vector<std::string> entries;
    // How many entries equal name.
    int count(const std::string& name) const;
    void clear() { entries.clear(); }

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void CurrentRowCentred() override;

private:
    TDataSource m_source;
};

} // namespace clientpick::testing

namespace clientpick::testing {

// The message of the E that f throws; "<nothing thrown>" when f returns, "<other: ...>" when f
// throws anything else.
template <class E, class F> std::string messageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<other: ") + e.what() + ">";
    }
    return "<nothing thrown>";
}

} // namespace clientpick::testing
