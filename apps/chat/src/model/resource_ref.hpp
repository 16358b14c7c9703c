#pragma once
// A message's reference to a resource of the action system.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "model/span.hpp"

namespace model {

struct ResourceRef {
    std::string kind;
    std::string id;
    std::string label;
    std::optional<Span> span;
    bool operator==(const ResourceRef&) const = default;
};

// JSON: {"kind":..,"id":..,"label":..,"span":null|{..}}; also the document's "reference" text.
std::string encode_json(const ResourceRef& ref);
base::Result<ResourceRef> decode_resource_ref(std::string_view json);
std::string debug_text(const ResourceRef& ref);

}  // namespace model
