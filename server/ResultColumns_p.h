#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <firebird/Interface.h>

#include "protocol/DataPacket.h"
#include "protocol/PacketWriter.h"
#include "server/FirebirdClient.h"
#include "server/NoneText_p.h"

namespace clientpick::server {

// Reads blobs of the running statement's transaction.
struct BlobReader {
    Firebird::IAttachment* attachment;
    Firebird::ITransaction* transaction;

    // The blob's content. Throws EStatementRefused when it passes limit bytes.
    std::string read(FbStatus& status, const ISC_QUAD& id, std::uint64_t limit) const;
};

// The columns of a result: how each engine column maps to a packet column, and how its values are
// read from a fetched row and written as cells.
//
//   VARCHAR -> String, CHAR -> FixedChar (size: the declared width in characters, whatever the
//   character set), SMALLINT/INTEGER/BIGINT -> SmallInt/Integer/LargeInt, NUMERIC/DECIMAL -> BCD with
//   its scale (exact; the cell is the scaled integer), FLOAT/DOUBLE PRECISION -> Float, DATE, TIME,
//   TIMESTAMP -> DateTime, BOOLEAN, BLOB SUB_TYPE TEXT -> Memo, other blobs and OCTETS text -> Blob.
//   The name is the column's alias, as the engine gives it (an unnamed count is COUNT); required
//   means NOT NULL. Text of CHARACTER SET NONE (text columns and text blobs) goes through noneText,
//   so that it leaves as valid UTF-8.
class ResultColumns {
public:
    // Reads the output metadata of a prepared statement. Throws EStatementRefused for a column kind
    // that the packet cannot carry (arrays).
    ResultColumns(FbStatus& status, Firebird::IMessageMetadata* metadata, const NoneText& noneText);

    // The packet's field descriptions.
    const std::vector<packet::FieldDesc>& fields() const { return m_fields; }

    // True when other has as many columns, each of the same kind, so that its field descriptions
    // may stand for these.
    bool sameKinds(const ResultColumns& other) const;

    // Takes other's field descriptions (names, sizes, required), for rows that this statement
    // fetches in place of other's. Only after sameKinds(other).
    void describeAs(const ResultColumns& other) { m_fields = other.m_fields; }
    // The same with descriptions that such an other gave before.
    void describeAs(const std::vector<packet::FieldDesc>& fields) { m_fields = fields; }

    // Writes one fetched row. maxBytes bounds what a blob may add.
    void writeRow(FbStatus& status, const unsigned char* row, packet::PacketWriter& writer, const BlobReader& blobs,
        std::uint64_t maxBytes) const;

private:
    struct Column {
        unsigned sqlType;
        unsigned offset;
        unsigned nullOffset;
        unsigned length;
        unsigned chars; // declared width in characters, for CHAR
        unsigned bytesPerChar;
        packet::FieldKind kind;
        bool none; // CHARACTER SET NONE text
    };

    // Writes text of column c, through noneText when it is CHARACTER SET NONE.
    void addText(const Column& c, std::string_view bytes, packet::PacketWriter& writer) const;

    std::vector<packet::FieldDesc> m_fields;
    std::vector<Column> m_columns;
    const NoneText* m_noneText;
    mutable std::string m_converted;
};

} // namespace clientpick::server
