#include "data/PacketDecoder_p.h"

#include <limits>
#include <vector>

#include "data/RecordStore_p.h"
#include "data/TextCodec_p.h"
#include "data/protocol/Errors.h"
#include "data/protocol/PacketReader.h"

namespace clientpick::detail {

std::unique_ptr<RecordStore> decodePacket(std::string_view bytes, const TextCodec& codec)
{
    // Pass 1: check everything and measure the text of each column.
    packet::PacketReader check(bytes);
    const std::size_t columns = check.header().fields.size();
    std::vector<std::size_t> textBytes(columns, 0);
    while (check.nextRow()) {
        for (std::size_t c = 0; c < columns; ++c) {
            const packet::Cell cell = check.readCell(c);
            if (cell.type == packet::Cell::Type::Bytes)
                textBytes[c] += cell.bytes.size();
        }
    }
    for (std::size_t c = 0; c < columns; ++c)
        if (textBytes[c] > std::numeric_limits<std::uint32_t>::max())
            throw EPacketError(
                "Malformed data packet: the texts of field '" + check.header().fields[c].name + "' exceed 4 GiB");

    // Pass 2: fill. The bytes are known good now, so this pass cannot fail part-way.
    packet::PacketReader fill(bytes);
    std::vector<packet::FieldDesc> descs = fill.header().fields;
    if (!codec.passThrough()) {
        for (packet::FieldDesc& d : descs) {
            d.name = codec.toHost(d.name);
            if (d.displayLabel)
                d.displayLabel = codec.toHost(*d.displayLabel);
        }
    }
    auto store = std::make_unique<RecordStore>(fill.header().flags, std::move(descs));
    store->reserve(fill.header().rowCount, textBytes);
    if (codec.passThrough()) {
        while (fill.nextRow()) {
            store->beginRow();
            for (std::size_t c = 0; c < columns; ++c)
                store->appendCell(c, fill.readCell(c));
        }
        return store;
    }
    const std::vector<packet::FieldDesc>& fields = fill.header().fields;
    while (fill.nextRow()) {
        store->beginRow();
        for (std::size_t c = 0; c < columns; ++c) {
            const packet::Cell cell = fill.readCell(c);
            if (cell.type == packet::Cell::Type::Bytes && packet::isTextKind(fields[c].kind))
                store->appendText(c, codec.toHost(cell.bytes));
            else
                store->appendCell(c, cell);
        }
    }
    return store;
}

} // namespace clientpick::detail
