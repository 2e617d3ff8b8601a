#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace clientpick::detail {

// Converts between the host's codeset (the locale's, in which every string of the library is held)
// and UTF-8 (the wire's, the database's and, through Qt, the screen's). Under a UTF-8 locale, and
// under the plain C locale of a program that never chose one, text passes through unchanged, which
// is the fast path that everything here is measured on. A character that the target cannot hold
// becomes '?'. The data layer and every control convert through this one class.
class TextCodec {
public:
    // The codec for the current locale's codeset (nl_langinfo(CODESET)).
    static TextCodec forHostLocale();
    // The same, kept from one call to the next and made again only when the locale's codeset has
    // changed: the controls convert on every paint. For the thread that runs the dialogs (a
    // converter holds iconv state); the reference lasts until the codeset changes.
    static const TextCodec& host();

    // A codec for the named host codeset, as iconv names it; empty or any spelling of UTF-8 passes
    // text through.
    explicit TextCodec(std::string hostCodeset);
    ~TextCodec();
    TextCodec(TextCodec&&) noexcept;
    TextCodec& operator=(TextCodec&&) noexcept;

    // True when no conversion takes place.
    bool passThrough() const { return m_passThrough; }

    // UTF-8 to the host's codeset.
    std::string toHost(std::string_view utf8) const;
    // The host's codeset to UTF-8.
    std::string toWire(std::string_view host) const;

private:
    struct Converters;
    bool m_passThrough = true;
    std::string m_codeset;
    std::unique_ptr<Converters> m_converters;
};

} // namespace clientpick::detail
