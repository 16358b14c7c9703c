#pragma once
// An action that changes a document: what the executor runs.

#include <string>

#include "base/result.hpp"
#include "crdt/document.hpp"

namespace pelk_actions {

class DocAction {
  public:
    virtual ~DocAction() = default;
    // A short text for logs.
    virtual std::string debug_text() const = 0;
    // Changes the document. A document error fails the dispatch and every write of the failed
    // apply is rolled back; an action that decides to change nothing simply succeeds.
    virtual base::Result<void> apply(crdt::Document& doc) const = 0;
    // True when the change must stay on this device: the executor then does not hand it to
    // the transport for replication.
    virtual bool local_only() const { return false; }
};

// A document action that can also write itself as the payload of its kind.
class TypedAction : public DocAction {
  public:
    // The payload bytes (JSON for the chat); an error fails the dispatch before anything runs.
    virtual base::Result<std::string> encode_payload() const = 0;
};

}  // namespace pelk_actions
