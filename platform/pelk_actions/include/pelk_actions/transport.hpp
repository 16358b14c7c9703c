#pragma once
// Where an applied action goes after it changed the document.

#include <cstdint>
#include <optional>
#include <vector>

#include "crdt/document.hpp"
#include "pelk_actions/context.hpp"
#include "pelk_actions/encoded_action.hpp"
#include "pelk_actions/error.hpp"

namespace pelk_actions {

struct ReplicatedAction {
    EncodedAction action;
    std::vector<std::uint8_t> author;
    std::optional<ActionContext> context;
    std::vector<crdt::Bytes> changes;  // the document changes the action made
    bool operator==(const ReplicatedAction&) const = default;
};

class ActionTransport {
  public:
    virtual ~ActionTransport() = default;
    virtual Result<void> replicate(ReplicatedAction action) = 0;
    // True when replication stays in this process.
    virtual bool is_local() const = 0;
};

// Keeps what it was handed, in order; the document itself already holds the change.
class LocalTransport final : public ActionTransport {
  public:
    Result<void> replicate(ReplicatedAction action) override;
    bool is_local() const override { return true; }
    const std::vector<ReplicatedAction>& replicated() const { return replicated_; }

  private:
    std::vector<ReplicatedAction> replicated_;
};

}  // namespace pelk_actions
