#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace clientpick::detail {

// Converts between the host's codeset (the locale's, in which the host reads and writes its texts)
// and UTF-8 (the library's own, the wire's, the database's and, through Qt, the screen's). Under a UTF-8 locale, and
// under the plain C locale of a program that never chose one, text passes through unchanged, which
// is the fast path that everything here is measured on. A character that the target cannot hold
// becomes '?'. The library's edges convert through this one class: the texts handed to the host and
// the settings file.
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
    // The host codeset's name, as given.
    const std::string& codeset() const { return m_codeset; }

    // UTF-8 to the host's codeset.
    std::string toHost(std::string_view utf8) const;
    // The same, or nullopt when the host's codeset cannot hold every character of the text (or the
    // text is no valid UTF-8): for a text that must reach the host exactly.
    std::optional<std::string> toHostExactly(std::string_view utf8) const;
    // The host's codeset to UTF-8.
    std::string toWire(std::string_view host) const;

private:
    struct Converters;
    bool m_passThrough = true;
    std::string m_codeset;
    std::unique_ptr<Converters> m_converters;
};

} // namespace clientpick::detail
