/*
 * Runs the dispatch functions on a real document with a LocalTransport, then looks at both the
 * document and the recorded actions. The flags given to PutAction choose the path: success,
 * failure after a write, or a local action.
 */
#include <gtest/gtest.h>

#include "pelk_actions/executor.hpp"

namespace {

using namespace pelk_actions;

// Writes a key, or fails after writing one when told to.
class PutAction : public DocAction {
  public:
    PutAction(std::string key, bool fail_after_write, bool local = false)
        : key_(std::move(key)), fail_(fail_after_write), local_(local) {}
    std::string debug_text() const override { return "Put(" + key_ + ")"; }
    base::Result<void> apply(crdt::Document& doc) const override {
        TRY(doc.put(crdt::ROOT, key_, std::string("v")));
        // Failing after the write, not before it, gives the rollback something to remove.
        if (fail_) return base::error("refused after writing");
        return base::ok();
    }
    bool local_only() const override { return local_; }

  private:
    std::string key_;
    bool fail_;
    bool local_;
};

// Dispatch needs at least one author byte; these values matter only for comparing with the record.
const std::vector<std::uint8_t> kAuthor = {1, 2, 3};

TEST(actions_Executor, AppliesTheActionAndHandsItToTheTransport) {
    crdt::Document doc;
    LocalTransport transport;
    ActionContext context{"org.pelk.Chat", "Chat", "Put", std::nullopt, ""};
    // Dispatch neither decodes this nor compares it with the action, so it need not describe the
    // put. It only has to arrive in the record unchanged.
    auto encoded = EncodedAction::from_text("test.put", "{\"k\":1}");
    auto result = executor::dispatch_by_with_context(doc, PutAction("k", false), encoded, transport,
                                                     kAuthor, context);
    ASSERT_TRUE(result.ok()) << result.error().debug();
    EXPECT_TRUE(doc.get(crdt::ROOT, "k").has_value());
    // The commit after apply has closed the action's write.
    EXPECT_FALSE(doc.has_pending());
    ASSERT_EQ(transport.replicated().size(), 1u);
    const auto& record = transport.replicated()[0];
    EXPECT_EQ(record.action, encoded);
    EXPECT_EQ(record.author, kAuthor);
    EXPECT_EQ(record.context, context);
    // One put in one commit makes one change.
    EXPECT_EQ(record.changes.size(), 1u);
}

TEST(actions_Executor, AFailedApplyLeavesTheDocumentAsItWas) {
    crdt::Document doc;
    ASSERT_TRUE(doc.put(crdt::ROOT, "earlier", std::string("kept")).ok());  // uncommitted
    auto heads = doc.heads();
    LocalTransport transport;
    auto result =
        executor::dispatch_by(doc, PutAction("k", true), EncodedAction{}, transport, kAuthor);
    ASSERT_FALSE(result.ok());
    // An error from apply is reported as a Document error that keeps the action's own message.
    EXPECT_EQ(result.error().kind, ErrorKind::Document);
    EXPECT_EQ(result.error().message, "refused after writing");
    EXPECT_FALSE(doc.get(crdt::ROOT, "k").has_value());
    // This write survives because it was committed apart from the failed one, which the rollback
    // removed.
    EXPECT_TRUE(doc.get(crdt::ROOT, "earlier").has_value());
    EXPECT_EQ(doc.heads(), heads);
    // A failed apply returns before any record is built.
    EXPECT_TRUE(transport.replicated().empty());
}

TEST(actions_Executor, RefusesAnActionWithoutAuthorAndKeepsLocalActionsLocal) {
    crdt::Document doc;
    LocalTransport transport;
    // The empty author is refused before apply runs, so the key is never written and the same
    // document can serve the second half.
    auto refused =
        executor::dispatch_by(doc, PutAction("k", false), EncodedAction{}, transport, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Refused);
    EXPECT_FALSE(doc.get(crdt::ROOT, "k").has_value());

    // The last flag makes the action local: its write is committed, but the transport receives
    // nothing.
    auto local = executor::dispatch_by(doc, PutAction("k", false, true), EncodedAction{}, transport,
                                       kAuthor);
    ASSERT_TRUE(local.ok());
    EXPECT_TRUE(doc.get(crdt::ROOT, "k").has_value());
    EXPECT_TRUE(transport.replicated().empty());
}

}  // namespace
