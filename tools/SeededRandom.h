#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace clientpick::tools {

// splitmix64: small, fast and the same everywhere, unlike the standard distributions, so a seed
// gives the same demo database and the same benchmark rows with any compiler and library.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed)
        : m_state(seed)
    {
    }

    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    // True in percent cases of 100.
    bool chance(unsigned percent) { return below(100) < percent; }
    // count decimal digits, as text.
    std::string digits(unsigned count)
    {
        std::string s;
        for (unsigned i = 0; i < count; ++i)
            s.push_back(static_cast<char>('0' + below(10)));
        return s;
    }
    template <class T, std::size_t N> const T& pick(const std::array<T, N>& items)
    {
        return items[below(static_cast<unsigned>(N))];
    }
    template <class T, std::size_t N> const T& pick(const T (&items)[N])
    {
        return items[below(static_cast<unsigned>(N))];
    }

private:
    std::uint64_t m_state;
};

} // namespace clientpick::tools
