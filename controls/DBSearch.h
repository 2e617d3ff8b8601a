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
// While it is not the focused control, it shows the bound field's value in the dataset's current
// row and follows the row as it moves (the data-change step). While it is focused, every change of
// its text moves the dataset to the first row whose field matches the whole text under
// SearchOptions (the search step): by default, whose field begins with the text, letters compared
// without regard to case. The search's result is not looked at: no message, no sound.
//
// Errors pass to the framework's exception display, and the text stays as typed: a DataField that
// the open dataset lacks ("SearchEdit1: Field 'X' not found"), typing while the dataset is closed
// ("ClientDataSet1: Cannot perform this operation on a closed dataset"), a number field with a text
// that spells no number.
class TCustomSearchEdit : public TCustomEdit {
public:
    // An unbound edit; SearchOptions holds both options.
    TCustomSearchEdit();
    // Frees the link before the edit goes.
    ~TCustomSearchEdit() override;

    // Passes the component name to the link, which puts it in front of its errors.
    void SetName(const std::string& name) override;

    // The data source whose dataset is shown and searched.
    TDataSource* DataSource() const;
    // Hands the data source to the link, which leaves its old source and joins the new one.
    void SetDataSource(TDataSource* dataSource);

    // The name of the field that is shown and searched.
    const std::string& DataField() const;
    // A different name is stored and resolved at once while the dataset is open (which shows the new
    // field's value when the edit is not focused); the name already held does nothing.
    void SetDataField(const std::string& fieldName);

    // The options of every search; loCaseInsensitive | loPartialKey by default.
    TLocateOptions SearchOptions() const { return m_searchOptions; }
    // Stores the options; nothing else happens.
    void SetSearchOptions(TLocateOptions options) { m_searchOptions = options; }

protected:
    // The search step: runs after every change of the text.
    void TextChanged() override;

private:
    void DataChange();
    bool IsActiveControl() const;

    std::unique_ptr<TFieldDataLink> m_dataLink;
    TLocateOptions m_searchOptions = loCaseInsensitive | loPartialKey;
};

// The incremental-search edit of designs: TCustomSearchEdit with its properties published.
class TSearchEdit : public TCustomSearchEdit {
public:
    TSearchEdit() = default;
};

}  // namespace clientpick
