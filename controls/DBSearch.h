#pragma once

#include <memory>
#include <string>

#include "data/TClientDataSet.h"
#include "framework/TCustomEdit.h"

namespace clientpick {

class TDataSource;
class TFieldDataLink;

// A single-line edit bound to one field of a dataset through a data source.
//
// The data-change step runs whenever the link resolves or drops its field and, while the dataset is
// open, after every move of the current row, every change of the content and every change of the
// bound field's value. With a field: when the edit is the active control (the focused control of the
// active window) it leaves the text alone, since that is the operator's; otherwise the text becomes
// the field's value in the current row ("" without one) and is selected. Without a field (no name, no
// data source, the dataset closed) the text becomes "", focused or not.
//
// The search step runs on every change of the text (typed, pasted, deleted, set by code), before
// OnChange: only while the edit is the active control, it calls Locate on the dataset with DataField,
// the whole text and SearchOptions, and ignores the result (no message, no sound). A text that the
// data-change step puts in never searches, not even when closing the list empties a focused edit.
//
// Errors pass to the framework's exception display, and the text stays as typed: a DataField that
// the open dataset lacks ("SearchEdit1: Field 'X' not found", raised by SetDataField and again on
// every open), typing while the dataset is closed ("ClientDataSet1: Cannot perform this operation on a
// closed dataset"), a number field with a text that spells no number.
class TCustomSearchEdit : public TCustomEdit {
public:
    // An unbound edit; SearchOptions holds both options.
    TCustomSearchEdit();
    // Frees the link before the edit goes.
    ~TCustomSearchEdit() override;

    // Passes the component name to the link too, which puts it in front of its errors.
    void SetName(const std::string& name) override;

    // The data source whose dataset is shown and searched; null for none.
    TDataSource* DataSource() const;
    // Hands the data source to the link, which leaves its old source and joins the new one, then
    // resolves DataField on it (running the data-change step as the link's binding says). A source
    // that is destroyed first detaches the edit itself, leaving it with none.
    void SetDataSource(TDataSource* dataSource);

    // The name of the field that is shown and searched.
    const std::string& DataField() const;
    // A different name is stored and resolved at once while the dataset is open, which runs the
    // data-change step (so an edit that is not focused shows the new field's value); the name already
    // held does nothing at all, not even a refresh of the text.
    void SetDataField(const std::string& fieldName);

    // The options of every search; loCaseInsensitive | loPartialKey by default.
    TLocateOptions SearchOptions() const { return m_searchOptions; }
    // Stores the options; nothing else happens.
    void SetSearchOptions(TLocateOptions options) { m_searchOptions = options; }

protected:
    // The search step.
    void TextChanged() override;

private:
    void DataChange();
    void ShowFieldText(const std::string& text);
    bool IsActiveControl() const;

    std::unique_ptr<TFieldDataLink> m_dataLink;
    TLocateOptions m_searchOptions = loCaseInsensitive | loPartialKey;
    // Changes of the text made by the data-change step whose search step has not run yet.
    int m_fieldTextChanges = 0;
};

// The incremental-search edit of designs: TCustomSearchEdit with its properties published. It adds
// nothing: SearchOptions and the edit's own properties and events (ReadOnly, MaxLength, Text,
// TabStop, TabOrder, Visible, Enabled, Font, OnChange, OnEnter, OnExit, ...) are all public already.
class TSearchEdit : public TCustomSearchEdit {
public:
    // An unbound edit; SearchOptions holds both options.
    TSearchEdit() = default;
};

} // namespace clientpick
