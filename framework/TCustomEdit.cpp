#include "framework/TCustomEdit.h"

#include "framework/TApplication.h"
#include "framework/TextConv.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <limits>

namespace clientpick {

TCustomEdit::TCustomEdit()
    : TWinControl(std::make_unique<QLineEdit>())
{
    QLineEdit& edit = LineEdit();
    // QLineEdit stops at 32767 characters by default; the largest int lifts that, in line with a
    // MaxLength of 0.
    edit.setMaxLength(std::numeric_limits<int>::max());
    QObject::connect(&edit, &QLineEdit::textChanged, SignalContext(),
        [this](const QString& text) { Application().Dispatch([&] { OperatorChangedText(text); }); });
    SetTabStop(true);
    SetBounds(0, 0, 121, 21);
}

TCustomEdit::~TCustomEdit()
{
    BeginDestroy();
}

QLineEdit& TCustomEdit::LineEdit() const
{
    return static_cast<QLineEdit&>(*Widget());
}

void TCustomEdit::SetText(const std::string& text)
{
    if (text == m_text)
        return;
    m_text = text;
    {
        const QSignalBlocker blocker(LineEdit());
        LineEdit().setText(ToQString(text));
        // Qt puts the cursor after the text and scrolls to it, so that a text longer than the edit
        // showed only its end, clipped at the left; a text put into an edit without the focus shows
        // from its first character, as the platform's edit shows it.
        if (!LineEdit().hasFocus())
            LineEdit().home(false);
    }
    if (WindowShown())
        Application().Dispatch([this] { Change(); });
    else
        Change();
}

void TCustomEdit::OperatorChangedText(const QString& text)
{
    std::string changed = FromQString(text);
    if (changed == m_text)
        return;
    m_text = std::move(changed);
    Change();
}

void TCustomEdit::Change()
{
    TextChanged();
    if (OnChange && !Loading())
        OnChange(*this);
}

void TCustomEdit::SelectAll()
{
    QLineEdit& edit = LineEdit();
    if (edit.hasFocus()) {
        edit.selectAll();
        return;
    }
    // Without the focus the selection ends at the start, where the view stays (see SetText).
    edit.setSelection(static_cast<int>(edit.text().size()), -static_cast<int>(edit.text().size()));
}

int TCustomEdit::SelStart() const
{
    const QLineEdit& edit = LineEdit();
    // Without a selection selectionStart() gives -1, so the cursor position is returned instead.
    return edit.hasSelectedText() ? edit.selectionStart() : edit.cursorPosition();
}

int TCustomEdit::SelLength() const
{
    return static_cast<int>(LineEdit().selectedText().size());
}

void TCustomEdit::SetReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    LineEdit().setReadOnly(readOnly);
}

void TCustomEdit::SetMaxLength(int maxLength)
{
    if (maxLength == m_maxLength)
        return;
    // A negative length is kept as 0 and so means no limit.
    m_maxLength = maxLength < 0 ? 0 : maxLength;
    const QSignalBlocker blocker(LineEdit());
    LineEdit().setMaxLength(m_maxLength == 0 ? std::numeric_limits<int>::max() : m_maxLength);
}

} // namespace clientpick
