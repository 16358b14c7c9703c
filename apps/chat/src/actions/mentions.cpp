/*
 * Finds mentions by comparing the text after each at sign with a list of known names, longest
 * first. Text and names are lowercased up front, but offsets are reported for the original text,
 * so the lowered copy is used only when its bytes line up with the original. Otherwise the whole
 * call compares text and names as written. Word limits are tested on the original text in both
 * modes.
 */
#include "actions/mentions.hpp"

#include <algorithm>
#include <optional>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/stringpiece.h>

#include "actions/unicode_text.hpp"

namespace actions {
namespace {

struct Lowered {
    std::string text;
    bool keeps_positions = false;  // every character kept its byte length
};

// Full lowercase mapping of the root locale (so "İ" becomes "i" and a combining dot).
std::optional<Lowered> lowercase(std::string_view text) {
    Lowered out;
    icu::StringByteSink<std::string> sink(
        &out.text, static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX)));
    icu::Edits edits;
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0,
                              icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                              sink, &edits, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Equal total length is not enough: one character growing and another shrinking would
    // shift every byte between them.
    out.keeps_positions = true;
    // The walk has its own status, so the result of the mapping and that of the iteration stay
    // apart.
    UErrorCode walk = U_ZERO_ERROR;
    for (auto it = edits.getFineChangesIterator(); it.next(walk);) {
        // For example "İ" takes two bytes and its lowercase form three, so every offset after it
        // would be off by one.
        if (it.oldLength() != it.newLength()) {
            out.keeps_positions = false;
            break;
        }
    }
    return out;
}

struct Candidate {
    // Points into the caller's `people`, which must stay unchanged while the candidates are in
    // use.
    const KnownPerson* person;
    std::string bytes;  // what is compared after the at sign
};

}  // namespace

std::vector<model::Mention> extract_mentions(std::string_view text,
                                             const std::vector<KnownPerson>& people) {
    std::vector<model::Mention> mentions;
    if (text.find('@') == std::string_view::npos) return mentions;
    // StringPiece holds 32-bit lengths; a longer text is matched as written.
    std::optional<Lowered> lowered;
    if (text.size() <= static_cast<std::size_t>(INT32_MAX)) lowered = lowercase(text);
    const bool ignore_case =
        lowered && lowered->keeps_positions && lowered->text.size() == text.size();
    std::string_view compared = ignore_case ? std::string_view(lowered->text) : text;

    std::vector<Candidate> candidates;
    candidates.reserve(people.size());
    for (const KnownPerson& person : people) {
        if (person.name.empty()) continue;
        if (!ignore_case) {
            candidates.push_back({&person, person.name});
            continue;
        }
        auto name = lowercase(person.name);
        // A match's length is taken from the lowered name and applied to the original text, so a
        // name that changes length is left out. Text containing such a character is compared as
        // written, and there the name is a candidate.
        if (!name || name->text.size() != person.name.size()) continue;
        candidates.push_back({&person, std::move(name->text)});
    }
    // The first match wins, so order matters: with "Ann" and "Ann Lee" known, "@Ann Lee" would
    // otherwise stop at "Ann", which is followed by a space and so passes the end test.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         return a.person->name.size() > b.person->name.size();
                     });

    std::size_t pos = 0;
    while (true) {
        std::size_t at = text.find('@', pos);
        if (at == std::string_view::npos) break;
        pos = at + 1;
        if (at != 0 && !white_space_before(text, at)) continue;
        std::string_view rest = compared.substr(at + 1);
        for (const Candidate& candidate : candidates) {
            if (rest.substr(0, candidate.bytes.size()) != candidate.bytes) continue;
            std::size_t end = at + 1 + candidate.bytes.size();
            // With only "Ann" known, "@Anna" is refused here because an "a" follows. The loop then
            // goes on to shorter names.
            if (!is_char_boundary(text, end) || alphanumeric_at(text, end)) continue;
            // In "hi @Ann!" the at sign is at 3, so the range is offset 3, length 4, and the
            // search resumes at 7. Resuming at the end keeps ranges from overlapping.
            mentions.push_back(
                {candidate.person->id, at, 1 + candidate.bytes.size(), candidate.person->agent});
            pos = end;
            break;
        }
    }
    return mentions;
}

}  // namespace actions
