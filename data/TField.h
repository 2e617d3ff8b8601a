#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/DataPacket.h"

namespace clientpick {

class TClientDataSet;

// One column of a client dataset as the user interface sees it. A dataset creates and owns its
// fields: the declared ones (the customer record) live as long as the dataset and are bound to a
// packet column by name on every open; the others are created from the packet on open and removed
// on close.
//
// Values are those of the dataset's current row (or of the row being edited). A field with no
// current row (the dataset closed, or open and empty) reads as null and "".
class TField {
public:
    // The dataset calls this; kind is the field's own kind, size its declared width.
    TField(TClientDataSet* dataSet, std::string fieldName, packet::FieldKind kind, int size, bool required);

    // The component name of a declared field ("ClientDataSet1CUST_ID"); empty for a packet's field.
    const std::string& Name() const { return m_name; }
    // The column name this field shows.
    const std::string& FieldName() const { return m_fieldName; }
    // The field name: every field is top-level.
    std::string FullName() const { return m_fieldName; }
    // The label, or the field name when none is set.
    std::string DisplayLabel() const;
    // Sets the label; writing the field's own name (or "") clears it. Tells the dataset's data
    // links LayoutChanged when the label read back changes, nothing otherwise.
    void SetDisplayLabel(const std::string& label);
    // The field's kind (for a declared field its own, whichever compatible column it is bound to).
    packet::FieldKind DataType() const { return m_kind; }
    // Text kinds: the declared width (a value may be longer); 0 for every other kind.
    int Size() const { return m_size; }
    // True when a row cannot be posted while this field is null.
    bool Required() const { return m_required; }
    // Characters a grid gives the column: text: Size (20 when 0); numbers: 10; the others their
    // text form's width.
    int DisplayWidth() const;
    // Position in the dataset's Fields(), counted from 0.
    int Index() const;
    // The owning dataset.
    TClientDataSet* DataSet() const { return m_dataSet; }
    // True when the field was declared on the dataset rather than created from a packet.
    bool IsDeclared() const { return m_declared; }

    // True when the current row's value is null, or there is no current row.
    bool IsNull() const;
    // The current row's value as text (docs/packet.md lists the forms): text as stored, floats in
    // general format with 15 significant digits; "" when null or when there is no current row.
    std::string AsString() const;
    // The value as a grid shows it; the same as AsString.
    std::string DisplayText() const { return AsString(); }
    // The value as an in-place editor starts with; the same as AsString.
    std::string EditText() const { return AsString(); }
    // The value as a number (0 when null); text is parsed, and 0 when it spells no number.
    double AsFloat() const;
    // The value as a whole number (0 when null); floats are rounded, text is parsed.
    std::int64_t AsInteger() const;

    // Sets the value of the row being edited from text; "" makes it null. Only while the dataset is
    // in dsEdit or dsInsert ("<DataSet>: Dataset not in edit or insert mode"); on a closed dataset
    // "<DataSet>: Cannot perform this operation on a closed dataset". Text that does not fit the
    // kind raises EDatabaseError ("'x' is not a valid integer value"). Tells the data links
    // RecordChanged(this).
    void SetAsString(const std::string& text);
    // Makes the value of the row being edited null, under the same rules as SetAsString.
    void Clear() { SetAsString({}); }
    // True when the dataset is open and accepts changes.
    bool CanModify() const;

private:
    friend class TClientDataSet;

    TClientDataSet* m_dataSet;
    std::string m_name;
    std::string m_fieldName;
    std::optional<std::string> m_label;
    packet::FieldKind m_kind;
    int m_size;
    bool m_required;
    bool m_declared = false;
    int m_column = -1; // the bound packet column while the dataset is open
};

} // namespace clientpick
