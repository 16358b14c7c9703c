// The search catalogue at 100,000 chat-like messages: building the index in a file, and a
// query of two words (one a prefix) against it.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pelk_actions/door.hpp"
#include "pelk_ui/search.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pelk_ui::search::SearchBatch;
using pelk_ui::search::SearchCatalog;
using pelk_ui::search::SearchEntry;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Word frequencies that fall off like a language's: a few very common words, many rare ones.
std::vector<std::string> vocabulary() {
    std::vector<std::string> words;
    // Two syllables lie outside ASCII, so accent removal and the expansion of ß are part of the
    // measured work.
    const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa",
                               "te", "vo", "zu", "pe", "é",  "ß"};
    // The seed is fixed, so every run indexes and queries the same vocabulary.
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) {
        std::string word;
        // The remainder is 0 to 2, which gives words of two to four syllables. Short ones repeat:
        // only 12 * 12 = 144 different two-syllable words exist.
        int length = 2 + static_cast<int>(random() % 3);
        for (int s = 0; s < length; ++s) word += syllables[random() % 12];
        words.push_back(word);
    }
    return words;
}

}  // namespace

int main() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "search-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, which is why tmpl is a mutable string.
    const std::filesystem::path dir = ::mkdtemp(tmpl.data());
    const auto words = vocabulary();
    std::mt19937 random(11);
    auto word = [&] {
        // Cubed uniform: low indices (common words) far more often.
        double u = std::uniform_real_distribution<double>(0, 1)(random);
        // For u = 0.5 the index is 0.125 * 4999, cut to 624, so half of all draws come from the
        // first 625 of the 5000 words. Scaling by size() - 1 keeps the index in range.
        return words[static_cast<std::size_t>(u * u * u * static_cast<double>(words.size() - 1))];
    };

    constexpr int kMessages = 100000;
    std::vector<SearchEntry> entries;
    entries.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        std::string text = "Author" + std::to_string(i % 40);
        int count = 4 + static_cast<int>(random() % 16);
        for (int w = 0; w < count; ++w) text += " " + word();
        std::string key = "chat.message:m_" + std::to_string(i);
        // The literal is split because a hex escape takes every hex digit that follows:
        // "\x01action" would read the a as part of the escape. The address must hold the same key
        // as the entry, or the catalogue refuses it.
        std::string id = std::string(
                             "\x01"
                             "action"
                             "\x1f") +
                         pelk_actions::door::ActionAddress{key, "open"}.encode();
        entries.push_back(
            {key,
             "c_" + std::to_string(i % 20),
             text,
             i,
             {text.substr(0, 96), "Messages", id, "Author · #general · Home", std::nullopt, 0, 83},
             ""});
    }

    auto opened = SearchCatalog::open("Chat", dir / "search.sqlite");
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.message().c_str());
        return 1;
    }
    auto catalog = *opened;
    auto start = Clock::now();
    constexpr std::size_t kBatch = 4000;
    // 100,000 entries make 25 batches. The one at 0 begins the rebuild; the one at 96,000 reaches
    // the end, so it finishes the rebuild and carries the stamp.
    for (std::size_t at = 0; at < entries.size(); at += kBatch) {
        SearchBatch batch;
        batch.begin_rebuild = at == 0;
        batch.upserts.assign(
            entries.begin() + static_cast<std::ptrdiff_t>(at),
            entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), at + kBatch)));
        batch.finish_rebuild = at + kBatch >= entries.size();
        if (batch.finish_rebuild) batch.stamp = "done";
        catalog->submit(std::move(batch));
    }
    // submit only queues a batch here, so the time is complete only after this wait.
    catalog->wait_idle();
    std::printf("bench: search.index_100k_s %.2f s\n", ms_since(start) / 1000.0);

    // Queries a person types: a word of middling frequency and the start of another.
    std::vector<double> times;
    std::size_t hits = 0;
    // The full words come from indices 300 to 573 and the prefixes from 40 to 79, so no pair is
    // asked twice by index.
    for (int q = 0; q < 40; ++q) {
        std::string first = words[300 + static_cast<std::size_t>(q) * 7];
        std::string second = words[40 + static_cast<std::size_t>(q)].substr(0, 3);
        auto query_start = Clock::now();
        hits += catalog->query_page(first + " " + second, 0, 256, 256).hits.size();
        times.push_back(ms_since(query_start));
    }
    std::sort(times.begin(), times.end());
    // The times are sorted, so this is the median (the upper of the two middle values), which one
    // slow query cannot shift.
    std::printf("bench: search.query_100k_ms %.2f ms\n", times[times.size() / 2]);
    // The worst case: the most common word, matching a large part of the history.
    auto common_start = Clock::now();
    hits += catalog->query_page(words[0], 0, 256, 256).hits.size();
    std::printf("bench: search.query_common_word_100k_ms %.2f ms\n", ms_since(common_start));
    if (hits == 0) std::fprintf(stderr, "no query found anything\n");
    catalog.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
