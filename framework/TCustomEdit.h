#pragma once

#include "framework/TWinControl.h"

#include <string>

class QLineEdit;

namespace clientpick {

// A single-line text edit; the base of the value edit and of edits with behaviour of their own.
//
// The text lives in the control. Every change of it, typed, pasted, deleted or set by code, runs
// TextChanged() and then OnChange (OnChange not while the design loads). When code sets the text
// before the form has been shown, both run inside SetText and an error passes to the caller; once the
// form has been shown they run as the edit's message dispatch, which shows an error through the
// exception display, and the code that set the text goes on. For the operator's changes an error
// always goes to the exception display. Setting the text that is already there does nothing.
class TCustomEdit : public TWinControl {
public:
    // An empty edit that is a tab stop.
    TCustomEdit();
    ~TCustomEdit() override;

    // The whole text.
    const std::string& Text() const { return m_text; }
    // Replaces the whole text (see above for the events).
    void SetText(const std::string& text);
    // Selects the whole text.
    void SelectAll();
    // Where the selection starts, in characters.
    int SelStart() const;
    // How many characters are selected.
    int SelLength() const;

    // Whether the operator can change the text (code always can). Off by default.
    bool ReadOnly() const { return m_readOnly; }
    // Sets ReadOnly.
    void SetReadOnly(bool readOnly);
    // The longest text the operator can type, in characters; 0 (the default) for no limit.
    int MaxLength() const { return m_maxLength; }
    // Sets MaxLength.
    void SetMaxLength(int maxLength);

    // Runs after each change of the text, after TextChanged() (see above).
    TNotifyEvent OnChange;

    QWidget* FocusWidget() const override { return Widget(); }

protected:
    // The edit's own reaction to a change of its text; runs before OnChange. The default does nothing.
    virtual void TextChanged() { }
    // Runs TextChanged() and then OnChange.
    virtual void Change();
    // The Qt line edit.
    QLineEdit& LineEdit() const;

private:
    void OperatorChangedText(const QString& text);

    std::string m_text;
    bool m_readOnly = false;
    int m_maxLength = 0;
};

} // namespace clientpick
