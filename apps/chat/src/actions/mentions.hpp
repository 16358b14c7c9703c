#pragma once
// Finds the people and agents a message names: an at sign after white space (or at the start)
// followed by a known display name that does not run on into a letter or digit.

#include <string>
#include <string_view>
#include <vector>

#include "model/mention.hpp"

namespace actions {

// One person the extractor can recognise.
struct KnownPerson {
    std::string id;
    std::string name;  // display name; an empty one never matches
    bool agent = false;
    bool operator==(const KnownPerson&) const = default;
};

// Mentions in text order, never overlapping; ranges are byte offsets of `text` and cover the
// at sign and the name. Longer names are tried first (ties keep the input order). Matching
// ignores case unless lowercasing would move a character, then it compares as written.
std::vector<model::Mention> extract_mentions(std::string_view text,
                                             const std::vector<KnownPerson>& people);

}  // namespace actions
