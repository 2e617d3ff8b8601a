#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace clientpick::server {

// One token of a command text, as Firebird's own lexer cuts it.
struct SqlToken {
    enum class Kind {
        Word, // a keyword or an unquoted name: a letter, then letters, digits, _ and $
        QuotedName, // "a name", dialect 3
        String, // 'text', q'{text}', x'41'
        Number, // 12, 1.5, .5, 1e-3, 0x1F
        Symbol, // any other single byte: ( ) , ; . ? = + - ...
    };
    Kind kind = Kind::Symbol;
    // The token's bytes are text[begin, end).
    std::size_t begin = 0;
    std::size_t end = 0;
    // A word in upper case, a quoted name as the engine stores it (doubled quotes made one); empty
    // for other kinds.
    std::string name;
    // The byte of a symbol token.
    char symbol = '\0';

    bool isSymbol(char c) const { return kind == Kind::Symbol && symbol == c; }
    bool isWord(std::string_view upper) const { return kind == Kind::Word && name == upper; }
};

// The tokens of a command text, read with Firebird 3's lexical rules, which the engine's own
// answers confirm (tests/server/SqlLexerDifferentialTest.cpp):
// - white space is space, tab, CR and LF only; any other control byte is a token of its own, which
//   the engine refuses;
// - "--" comments end at CR or LF, "/*" comments at the first "*/" after them (they do not nest);
// - 'literals' double a quote to hold one; q'Xtext X' takes any single-byte delimiter X, closed by
//   X' or, for ( [ { <, by the matching ) ] } > before the quote;
// - "quoted names" double a quote to hold one.
// A NUL byte ends the engine's reading of the text where a token could begin, while a literal or a
// comment carries it on: the reading stops with an error at the first NUL, wherever it is.
// Reading is linear in the text and never recursive.
class SqlLexer {
public:
    enum class Error { None, NulCharacter, UnendedComment, UnendedString, UnendedName, TooManyTokens };

    struct Result {
        std::vector<SqlToken> tokens;
        Error error = Error::None;
        // Where the error is: the NUL, or the start of the comment, literal or name that does not end.
        std::size_t errorOffset = 0;
    };

    // Reads at most maxTokens tokens; one more ends the reading with Error::TooManyTokens, so a text
    // of any size costs at most that many tokens of memory.
    static Result read(std::string_view text, std::size_t maxTokens);

    // The engine's white space: space, tab, CR, LF.
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
};

// A command text read once: the text and its tokens, handed on to everything that reads the text
// after the lexer (the guard, the recogniser of the dialog's statements, the statement key, the
// rewrites), so that none of them reads it again. It views the text, which must outlive it.
struct SqlTokenStream {
    SqlTokenStream(std::string_view text, std::size_t maxTokens)
        : text(text)
        , read(SqlLexer::read(text, maxTokens))
    {
    }

    std::string_view text;
    SqlLexer::Result read;
};

} // namespace clientpick::server
