/*
 * Converts a GetRecordsRequest to and from its MessagePack body. Encoding packs the members
 * straight into a string. Decoding first unpacks the body into an object tree under size limits,
 * then walks the root map and copies each known member out through a type-checking helper. What
 * the checks refuse goes through malformed(), which gives the message its common prefix.
 */
#include "protocol/GetRecordsRequest.h"

#include <limits>

#include <msgpack.hpp>

#include "protocol/Errors.h"

namespace clientpick::packet {

namespace {

struct StringSink {
    std::string* out;
    void write(const char* data, std::size_t size) { out->append(data, size); }
};

// Being noreturn lets toText() end in this call without a return value.
[[noreturn]] void malformed(const std::string& what)
{
    throw EPacketError("Malformed request: " + what);
}

std::int32_t toInt32(const msgpack::object& o, const char* member)
{
    std::int64_t v = 0;
    if (o.type == msgpack::type::POSITIVE_INTEGER) {
        // Compared as unsigned before the cast: 3000000000 is refused here, and a value of 2^63 or
        // more would turn negative if cast first.
        if (o.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            malformed(std::string(member) + " is out of range");
        v = static_cast<std::int64_t>(o.via.u64);
    } else if (o.type == msgpack::type::NEGATIVE_INTEGER) {
        v = o.via.i64;
        if (v < std::numeric_limits<std::int32_t>::min())
            malformed(std::string(member) + " is out of range");
    } else {
        malformed(std::string(member) + " must be an integer");
    }
    return static_cast<std::int32_t>(v);
}

// Accepts a bin value as well as a str, and copies the bytes so that the result outlives the
// unpacked tree.
std::string toText(const msgpack::object& o, const char* member, bool nilAllowed)
{
    if (o.type == msgpack::type::STR)
        return std::string(o.via.str.ptr, o.via.str.size);
    if (o.type == msgpack::type::BIN)
        return std::string(o.via.bin.ptr, o.via.bin.size);
    if (nilAllowed && o.type == msgpack::type::NIL)
        return {};
    malformed(std::string(member) + " must be a string");
}

// A key that is not a string matches no name, so its member is skipped like an unknown one.
bool keyIs(const msgpack::object& key, std::string_view name)
{
    return key.type == msgpack::type::STR && std::string_view(key.via.str.ptr, key.via.str.size) == name;
}

// Limits for an untrusted body: msgpack-cxx would otherwise allocate whatever a header claims.
msgpack::unpack_limit requestLimits(std::size_t bodySize)
{
    // No string can be longer than the body that carries it, so a 100-byte body gets a cap of 101.
    const std::size_t cap = bodySize + 1;
    return msgpack::unpack_limit(/*array*/ 65536, /*map*/ 64, /*str*/ cap, /*bin*/ cap, /*ext*/ 0, /*depth*/ 8);
}

} // namespace

std::string encodeRequest(const GetRecordsRequest& request)
{
    std::string out;
    StringSink sink { &out };
    msgpack::packer<StringSink> pk(sink);
    // Must equal the number of key and value pairs packed below; with a sixth pair under a 5,
    // decodeRequest() would report trailing bytes.
    pk.pack_map(5);
    pk.pack("count");
    pk.pack_int32(request.count);
    pk.pack("options");
    pk.pack_int32(request.options);
    pk.pack("commandText");
    pk.pack(request.commandText);
    pk.pack("params");
    pk.pack(request.params);
    pk.pack("ownerData");
    pk.pack(request.ownerData);
    return out;
}

GetRecordsRequest decodeRequest(std::string_view bytes)
{
    // Owns the memory behind root, so it must live until the walk below is done.
    msgpack::object_handle handle;
    try {
        std::size_t offset = 0;
        handle = msgpack::unpack(bytes.data(), bytes.size(), offset, nullptr, nullptr, requestLimits(bytes.size()));
        if (offset != bytes.size())
            malformed("trailing bytes after the request");
    } catch (const EPacketError&) {
        // Rethrown as it is, since the next handler would add the prefix a second time.
        throw;
    } catch (const std::exception& e) {
        malformed(e.what());
    }
    const msgpack::object& root = handle.get();
    if (root.type != msgpack::type::MAP)
        malformed("the body must be a map");

    GetRecordsRequest request;
    for (std::uint32_t i = 0; i < root.via.map.size; ++i) {
        const msgpack::object& key = root.via.map.ptr[i].key;
        const msgpack::object& val = root.via.map.ptr[i].val;
        if (keyIs(key, "count")) {
            request.count = toInt32(val, "count");
        } else if (keyIs(key, "options")) {
            request.options = toInt32(val, "options");
        } else if (keyIs(key, "commandText")) {
            request.commandText = toText(val, "commandText", true);
        } else if (keyIs(key, "ownerData")) {
            request.ownerData = toText(val, "ownerData", true);
        } else if (keyIs(key, "params")) {
            if (val.type == msgpack::type::NIL)
                continue;
            if (val.type != msgpack::type::ARRAY)
                malformed("params must be an array of strings");
            // Appends, so a repeated params member adds to the list, while the other members keep
            // their last value.
            for (std::uint32_t j = 0; j < val.via.array.size; ++j)
                request.params.push_back(toText(val.via.array.ptr[j], "params", false));
        }
    }
    return request;
}

} // namespace clientpick::packet
