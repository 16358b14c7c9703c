#pragma once
// What the runtime's search asks of an application's provider: hits for a query, and the
// resource whose action a picked hit names.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_actions/door.hpp"
#include "pelk_actions/resource.hpp"
#include "pelk_ui/search.hpp"

namespace pelk_ui::search {

class SearchProvider {
  public:
    virtual ~SearchProvider() = default;

    // A scope the provider would rather be searched in; none for no preference.
    virtual std::optional<std::string> preferred_scope() const { return std::nullopt; }
    virtual std::string_view name() const = 0;
    virtual SearchStats stats() const = 0;
    virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
    virtual std::vector<SearchResult> search(std::string_view query) const = 0;
    virtual std::vector<SearchResult> search_limited(std::string_view query,
                                                     std::size_t limit) const = 0;
    virtual SearchPage query_page(std::string_view query, std::size_t start, std::size_t page_size,
                                  std::size_t limit) const = 0;
    // The resource a hit's address names, with the action the address names among its actions;
    // none when it no longer exists.
    virtual std::optional<pelk_actions::resource::Resource> resource_for(
        const pelk_actions::door::ActionAddress& address) const = 0;
};

}  // namespace pelk_ui::search
