#pragma once

#include <functional>
#include <string>

#include "data/TDataLink.h"

namespace clientpick {

// A link to one field of the source's dataset, for a control that shows and searches one value.
//
// Binding: the link resolves its field whenever its source or its field name changes and whenever
// the dataset opens or closes: when the dataset is open and the name is not empty, the field of that
// name; otherwise none. Resolving a field while the dataset is open always runs OnDataChange;
// dropping a held field runs it too; when no field was held and none is resolved, nothing runs.
// While the dataset is open, OnDataChange also runs after every move of the current row, every
// change of the content and every change of the bound field's value (or of the whole row).
class TFieldDataLink : public TDataLink {
public:
    TFieldDataLink() = default;

    // The name of the field shown.
    const std::string& FieldName() const { return m_fieldName; }
    // Stores the name and resolves it at once when the dataset is open; the same name does nothing.
    // A name the open dataset does not have raises "<ControlName>: Field '%s' not found" (the
    // dataset's name in front when no control name is set); the link keeps the name with no field,
    // and OnDataChange does not run, so the control keeps its text.
    void SetFieldName(const std::string& fieldName);
    // The resolved field, or nullptr.
    TField* Field() const { return m_field; }
    // True when a field is resolved and its dataset accepts changes.
    bool CanModify() const;
    // The component name of the control that owns the link, for the text of its errors.
    const std::string& ControlName() const { return m_controlName; }
    void SetControlName(const std::string& name) { m_controlName = name; }
    // Starts editing through the source (TDataSource::Edit) and tells whether the field can now take
    // a value.
    bool Edit();

    // The data-change step of the control.
    std::function<void()> OnDataChange;

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void RecordChanged(TField* field) override;

private:
    void updateField(bool alwaysRun);
    void dataChange();

    std::string m_fieldName;
    std::string m_controlName;
    TField* m_field = nullptr;
};

} // namespace clientpick
