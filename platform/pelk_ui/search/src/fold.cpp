/*
 * Turns text into the form that search compares, cuts that form into words, and reads an action
 * address back out of a hit's id. fold_for_search has to run before search_words, which does no
 * folding of its own and copies the bytes it is given. Failures come back as plain values: an id
 * without the prefix gives nullopt, an ICU failure gives the text back unfolded, and malformed
 * UTF-8 merely ends a word. No state is kept between calls.
 */
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "pelk_actions/door.hpp"
#include "pelk_ui/search.hpp"

namespace pelk_ui::search {
namespace {

// The literal is in pieces because a hex escape takes every hex digit after it: joined up, \x01
// would swallow the a and c of action.
constexpr std::string_view kHitPrefix =
    "\x01"
    "action"
    "\x1f";

// The index's tokenizer is told to keep letters, digits, private-use characters and marks in
// words; queries are split by the same classes so that they name the same words.
bool word_character(UChar32 c) {
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_PRIVATE_USE_CHAR:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<pelk_actions::door::ActionAddress> hit_address(std::string_view id) {
    if (id.substr(0, kHitPrefix.size()) != kHitPrefix) return std::nullopt;
    return pelk_actions::door::ActionAddress::decode(id.substr(kHitPrefix.size()));
}

std::optional<std::string> hit_resource(std::string_view id) {
    auto address = hit_address(id);
    if (!address) return std::nullopt;
    return address->resource;
}

std::string fold_for_search(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* casefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // Case folding comes first because it can itself produce marks: İ becomes i with U+0307, which
    // then stands alone for the loop below to drop.
    icu::UnicodeString folded = casefold->normalize(source, status);
    icu::UnicodeString split = nfd->normalize(folded, status);
    if (U_FAILURE(status)) return std::string(text);
    // Accents are the non-spacing marks that decomposition splits off.
    icu::UnicodeString bare;
    for (std::int32_t i = 0; i < split.length();) {
        UChar32 c = split.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    // Rejoins what decomposition split without a mark to drop, such as Hangul syllables.
    icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::vector<std::string> search_words(std::string_view folded) {
    std::vector<std::string> words;
    std::string word;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(folded.data());
    const auto length = static_cast<std::int32_t>(folded.size());
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative c for malformed bytes, so they separate words as punctuation
        // does. An underscore separates too: u_nora gives u and nora.
        if (c >= 0 && word_character(c)) {
            word.append(folded.substr(static_cast<std::size_t>(start),
                                      static_cast<std::size_t>(i - start)));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace pelk_ui::search
