#pragma once

#include "framework/TWinControl.h"

#include <QString>
#include <QTextOption>

#include <string>
#include <vector>

class QPlainTextEdit;

namespace clientpick {

// A multi-line text edit with word wrap, without scroll bars; Enter starts a new line and Tab leaves
// the memo. Its text separates lines with CR LF, whatever line ends code gives it.
//
// Lines are counted as they are displayed: with word wrap on, a long line that wraps counts as several
// lines; they are worked out once and kept until the text, the width, the font or the wrapping changes.
// Text wraps at word boundaries, except that a text holding a run of more than kLongRun characters
// without white space (a pasted blob) wraps anywhere: Qt's word-boundary search takes time of the
// square of such a run. Changes by code and by the operator run OnChange (not while the design loads;
// before the form has been shown inside the call, afterwards through the message dispatch, as for
// TCustomEdit).
class TMemo : public TWinControl {
public:
    // The memo's lines as displayed.
    class TLines {
    public:
        // The number of displayed lines; an empty last line after a final line break does not count.
        int Count() const;
        // Displayed line i, counted from 0; the empty text for a line that does not exist.
        std::string Strings(int index) const;
        // Same as Strings(index).
        std::string operator[](int index) const { return Strings(index); }
        // Appends a line: after a text that is empty or ends with a line break, the line and CR LF are
        // added; after any other text, CR LF and the line.
        void Add(const std::string& line);
        // Empties the memo.
        void Clear();

    private:
        friend class TMemo;
        explicit TLines(TMemo& memo)
            : m_memo(memo)
        {
        }
        TMemo& m_memo;
    };

    // The longest run of characters without white space that still wraps at word boundaries.
    static constexpr int kLongRun = 1024;

    // An empty memo that is a tab stop, with word wrap on.
    TMemo();
    ~TMemo() override;

    // The whole text, lines separated by CR LF.
    const std::string& Text() const { return m_text; }
    // Replaces the whole text; LF, CR or CR LF all end a line.
    void SetText(const std::string& text);
    // Empties the memo.
    void Clear() { SetText(std::string()); }
    // The displayed lines.
    TLines& Lines() { return m_lines; }
    // The displayed lines.
    const TLines& Lines() const { return m_lines; }

    // Whether long lines wrap at the memo's width. On by default.
    bool WordWrap() const { return m_wordWrap; }
    // Sets WordWrap.
    void SetWordWrap(bool wordWrap);
    // Whether the operator can change the text. Off by default.
    bool ReadOnly() const { return m_readOnly; }
    // Sets ReadOnly.
    void SetReadOnly(bool readOnly);

    // Runs after each change of the text (see above).
    TNotifyEvent OnChange;

    QWidget* FocusWidget() const override { return Widget(); }

protected:
    // Runs OnChange, except while the design loads.
    virtual void Change();

private:
    // What the displayed lines were worked out for.
    struct LayoutKey {
        unsigned revision = 0;
        int width = -1;
        bool wordWrap = true;
        QString font;
        bool operator==(const LayoutKey&) const = default;
    };

    QPlainTextEdit& Editor() const;
    const std::vector<std::string>& DisplayedLines() const;
    LayoutKey CurrentLayoutKey() const;
    void SyncHiddenLayout() const;
    void ContentsChanged();
    void SetWrapMode(QTextOption::WrapMode mode);
    void OperatorChangedText();

    std::string m_text;
    TLines m_lines { *this };
    bool m_wordWrap = true;
    bool m_readOnly = false;
    // Counts every change of the editor's content, whoever made it.
    unsigned m_revision = 0;
    bool m_settingText = false;
    mutable LayoutKey m_linesKey;
    // The width, font and wrapping that a hidden memo's layout was last brought to.
    mutable LayoutKey m_hiddenLayoutKey;
    mutable std::vector<std::string> m_displayedLines;
};

} // namespace clientpick
