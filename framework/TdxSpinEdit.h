#pragma once

#include "framework/TWinControl.h"

#include <string>

namespace clientpick {

namespace detail {
class SpinEditView;
class SpinLineEdit;
} // namespace detail

// An integer spin edit: a shown text and two bounds, MinValue and MaxValue, with step 1. Code reads
// the text; the number behind it, worked out when needed, is the text's whole number (optional sign,
// digits), or MinValue for an empty text or one that is no whole number.
//
// Operator input: typing accepts the digits, "+", "-" and editing keys; any other character is refused
// with a beep (nothing else is tested while typing, so the text may become empty). The spin buttons,
// Up and Down and the mouse wheel step: the number behind the text plus or minus 1, brought within
// the bounds, is shown. When the focus leaves the spin edit after the operator changed its text, the
// number behind the text is brought within the bounds again and shown ("" becomes "1", a number above
// the maximum becomes the maximum). When MaxValue equals MinValue there are no bounds at all.
//
// OnChange runs exactly once for every change of the shown text, whatever the cause, at the moment of
// the change, and never while the design loads; an unchanged text raises nothing. Before the form has
// been shown, a change made by code runs OnChange inside that code's call, and an error of the handler
// passes to the caller. Once the form has been shown, OnChange runs as the spin edit's message
// dispatch: an error of the handler goes to the exception display and the code that made the change
// goes on. Changes by the operator always show their handler's errors.
class TdxSpinEdit : public TWinControl {
public:
    // A spin edit showing "" with the bounds 0 and 100; a tab stop.
    TdxSpinEdit();
    ~TdxSpinEdit() override;

    // The shown text.
    const std::string& Text() const { return m_text; }
    // Puts exactly that text in place of the shown one, without any test; the shown text does nothing.
    void SetText(const std::string& text);
    // The number behind the text (see above).
    int Value() const;
    // Shows a number, brought within the bounds first.
    void SetValue(int value);

    // The lower bound.
    int MinValue() const { return m_minValue; }
    // Sets the lower bound; a bound that changes applies the number behind the text again.
    void SetMinValue(int value);
    // The upper bound.
    int MaxValue() const { return m_maxValue; }
    // Sets the upper bound in three steps: a value below MinValue becomes MinValue; a value equal to the
    // current maximum does nothing more; otherwise it becomes the maximum and the number behind the
    // text is applied again: within the bounds (none when they are equal), shown as a whole number, in
    // place of the text when it differs. So a maximum of 2 turns a shown "5" into "2", and any new
    // maximum turns "" into the minimum.
    void SetMaxValue(int value);

    // Whether the height follows the font. On by default.
    bool AutoSize() const { return m_autoSize; }
    // Sets AutoSize.
    void SetAutoSize(bool autoSize);

    // Runs after each change of the shown text (see above).
    TNotifyEvent OnChange;

    QWidget* FocusWidget() const override;

protected:
    // Runs OnChange, except while the design loads.
    virtual void Change();
    void DoExit() override;
    void UpdateLook() override;

private:
    friend class detail::SpinEditView;
    friend class detail::SpinLineEdit;

    detail::SpinEditView& View() const;
    long long Bounded(long long number) const;
    void ApplyRange(bool byOperator);
    void ShowText(const std::string& text, bool byOperator);
    void Step(int delta);
    void OperatorTyped(const QString& text);

    std::string m_text;
    int m_minValue = 0;
    int m_maxValue = 100;
    bool m_modified = false;
    bool m_autoSize = true;
};

} // namespace clientpick
