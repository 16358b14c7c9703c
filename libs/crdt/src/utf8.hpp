/*
 * Turns UTF-8 into code points and back. valid_utf8 and to_code_points both step through a string
 * with decode_utf8, which moves the shared index only on success. Conversion and counting do no
 * checks of their own, so text has to pass valid_utf8 before it reaches them.
 */
#pragma once
// UTF-8 checks and conversions for Text, which counts in code points.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crdt::detail {

// Decodes one code point at s[i], advancing i; returns -1 on malformed input (overlong forms,
// surrogates and values past U+10FFFF included).
inline std::int32_t decode_utf8(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c = b(i);
    if (c < 0x80) return ++i, c;
    int n;
    std::uint32_t cp;
    if ((c & 0xe0) == 0xc0)
        n = 1, cp = c & 0x1f;
    else if ((c & 0xf0) == 0xe0)
        n = 2, cp = c & 0x0f;
    else if ((c & 0xf8) == 0xf0)
        n = 3, cp = c & 0x07;
    else
        return -1;
    // The lead byte and n more must be left; this is tested before they are read.
    if (s.size() - i <= static_cast<std::size_t>(n)) return -1;
    for (int k = 1; k <= n; ++k) {
        std::uint8_t x = b(i + k);
        if ((x & 0xc0) != 0x80) return -1;
        cp = (cp << 6) | (x & 0x3f);
    }
    // Indexed by the number of continuation bytes, this catches overlong forms: C0 80 decodes to
    // 0, below the 0x80 that two bytes require.
    static constexpr std::uint32_t min_for[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_for[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return -1;
    i += n + 1;
    return static_cast<std::int32_t>(cp);
}

inline bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        if (decode_utf8(s, i) < 0) return false;
    }
    return true;
}

// Appends the code points of valid UTF-8 `s`.
inline void to_code_points(std::string_view s, std::vector<std::uint32_t>& out) {
    // Valid input is a must: on an error i stays put and the loop would not end.
    for (std::size_t i = 0; i < s.size();)
        out.push_back(static_cast<std::uint32_t>(decode_utf8(s, i)));
}

// Counts the bytes that do not continue a code point: "aé" is 61 C3 A9 and gives 2.
inline std::size_t count_code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<std::uint8_t>(c) & 0xc0) != 0x80;
    return n;
}

// Writes the highest bits first: U+20AC becomes E2 82 AC. The value is not checked here.
inline void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

}  // namespace crdt::detail
