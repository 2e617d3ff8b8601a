#include "framework/TMemo.h"

#include "framework/TApplication.h"
#include "framework/TextConv.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace clientpick {

namespace {

// The text with every line end (LF, CR or CR LF) as CR LF.
std::string WithCrLf(const std::string& text)
{
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            result += "\r\n";
        } else if (c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

bool EndsWithLineBreak(const std::string& text)
{
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

// Whether the text holds more than TMemo::kLongRun characters in a row without white space.
bool HoldsLongRun(const QString& text)
{
    int run = 0;
    for (const QChar c : text) {
        if (c.isSpace())
            run = 0;
        else if (++run > TMemo::kLongRun)
            return true;
    }
    return false;
}

// Word boundaries, unless the text holds a long run: Qt's search for a word boundary scans to the
// end of the run for every displayed line of it.
QTextOption::WrapMode WrapModeFor(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.length() > TMemo::kLongRun && HoldsLongRun(block.text()))
            return QTextOption::WrapAnywhere;
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

} // namespace

TMemo::TMemo()
    : TWinControl(std::make_unique<QPlainTextEdit>())
{
    QPlainTextEdit& editor = Editor();
    editor.setTabChangesFocus(true);
    editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Before the layout hears of the change, so that a long run is never laid out at word boundaries.
    QObject::connect(editor.document(), &QTextDocument::contentsChange, SignalContext(), [this] { ContentsChanged(); });
    QObject::connect(&editor, &QPlainTextEdit::textChanged, SignalContext(),
        [this] { Application().Dispatch([this] { OperatorChangedText(); }); });
    SetTabStop(true);
    SetBounds(0, 0, 185, 89);
}

TMemo::~TMemo()
{
    BeginDestroy();
    // Emptied first: the editor's teardown would lay out a long text once more.
    Editor().document()->clear();
}

QPlainTextEdit& TMemo::Editor() const
{
    return static_cast<QPlainTextEdit&>(*Widget());
}

void TMemo::SetText(const std::string& text)
{
    const std::string normalised = WithCrLf(text);
    if (normalised == m_text)
        return;
    m_text = normalised;
    {
        const QSignalBlocker blocker(Editor());
        QString plain = ToQString(m_text);
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Laid out once, at the right width, with the right wrapping: wrapping anywhere is switched on
        // before the text comes in, and off only once it is in (the editor empties itself first, and
        // that empty text must not decide).
        SyncHiddenLayout();
        const QTextOption::WrapMode mode
            = HoldsLongRun(plain) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
        if (mode == QTextOption::WrapAnywhere)
            SetWrapMode(mode);
        m_settingText = true;
        Editor().setPlainText(plain);
        m_settingText = false;
        SetWrapMode(mode);
        Editor().moveCursor(QTextCursor::End);
    }
    if (WindowShown())
        Application().Dispatch([this] { Change(); });
    else
        Change();
}

void TMemo::ContentsChanged()
{
    ++m_revision;
    if (!m_settingText)
        SetWrapMode(WrapModeFor(*Editor().document()));
}

void TMemo::SetWrapMode(QTextOption::WrapMode mode)
{
    if (mode != Editor().wordWrapMode())
        Editor().setWordWrapMode(mode);
}

void TMemo::OperatorChangedText()
{
    std::string changed = WithCrLf(FromQString(Editor().toPlainText()));
    if (changed == m_text)
        return;
    m_text = std::move(changed);
    Change();
}

void TMemo::Change()
{
    if (OnChange && !Loading())
        OnChange(*this);
}

void TMemo::SetWordWrap(bool wordWrap)
{
    if (wordWrap == m_wordWrap)
        return;
    m_wordWrap = wordWrap;
    Editor().setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    Editor().setReadOnly(readOnly);
}

void TMemo::SyncHiddenLayout() const
{
    QPlainTextEdit& editor = Editor();
    if (editor.isVisible() || !m_wordWrap)
        return;
    LayoutKey key = CurrentLayoutKey();
    key.revision = 0;
    if (key == m_hiddenLayoutKey)
        return;
    // A memo that has not been shown yet lays its text out only once it shows; setting the wrap mode
    // lays it out now at the memo's width, so that the lines are those the operator will see. Later
    // changes of the text are laid out at that width too.
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_hiddenLayoutKey = key;
}

TMemo::LayoutKey TMemo::CurrentLayoutKey() const
{
    const QPlainTextEdit& editor = Editor();
    return { m_revision, editor.width(), m_wordWrap, editor.font().key() };
}

const std::vector<std::string>& TMemo::DisplayedLines() const
{
    const LayoutKey key = CurrentLayoutKey();
    if (key == m_linesKey)
        return m_displayedLines;
    QPlainTextEdit& editor = Editor();
    SyncHiddenLayout();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(editor.document()->documentLayout());
    std::vector<std::string> lines;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        if (layout)
            layout->ensureBlockLayout(block);
        const QString text = block.text();
        const QTextLayout* blockLayout = block.layout();
        const int count = blockLayout ? blockLayout->lineCount() : 0;
        if (count == 0) {
            lines.push_back(FromQString(text));
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const QTextLine line = blockLayout->lineAt(i);
            lines.push_back(FromQString(text.mid(line.textStart(), line.textLength())));
        }
    }
    m_displayedLines = std::move(lines);
    m_linesKey = key;
    return m_displayedLines;
}

int TMemo::TLines::Count() const
{
    const std::vector<std::string>& lines = m_memo.DisplayedLines();
    int count = static_cast<int>(lines.size());
    if (count > 0 && lines.back().empty())
        --count;
    return count;
}

std::string TMemo::TLines::Strings(int index) const
{
    const std::vector<std::string>& lines = m_memo.DisplayedLines();
    if (index < 0 || index >= static_cast<int>(lines.size()))
        return {};
    return lines[static_cast<size_t>(index)];
}

void TMemo::TLines::Add(const std::string& line)
{
    const std::string& text = m_memo.Text();
    if (text.empty() || EndsWithLineBreak(text))
        m_memo.SetText(text + line + "\r\n");
    else
        m_memo.SetText(text + "\r\n" + line);
}

void TMemo::TLines::Clear()
{
    m_memo.Clear();
}

} // namespace clientpick
