// The window's save step against a store whose flushes fail as a full disk makes them fail.

#include <gtest/gtest.h>

#include "save_step.hpp"

namespace pelk_ui::launch {
namespace {

// A failed flush raises flushes but leaves saved_changes as it was, so a test can tell a try from
// a save that worked.
class FlakyStore final : public persist::DocStore {
  public:
    crdt::Document& doc() override { return doc_; }
    base::Result<void> flush() override {
        ++flushes;
        if (failing) return base::error("No space left on device");
        saved_changes = doc_.change_count();
        return base::ok();
    }
    base::Result<void> compact() override { return base::ok(); }
    std::filesystem::path path() const override { return "doc"; }
    std::string warning() const override { return damage; }

    crdt::Document doc_;
    bool failing = false;
    int flushes = 0;
    std::size_t saved_changes = 0;
    std::string damage;
};

// ASSERT_TRUE needs a function returning void, and when it fails it leaves this helper but not the
// calling test. Each i has its own key: 1 writes k1.
void change(crdt::Document& doc, int i) {
    ASSERT_TRUE(doc.put(crdt::ROOT, "k" + std::to_string(i), crdt::Scalar{std::int64_t{i}}).ok());
    doc.commit();
}

TEST(runtime_SaveStep, AFailedSaveIsRetriedEverySecondAndShownUntilOneWorks) {
    FlakyStore store;
    SaveStep step(&store, store.doc());
    // All runs get times counted from this one point, so the test passes through seconds without
    // sleeping.
    auto t = widget::Clock::now();
    EXPECT_EQ(step.run(t), widget::SaveReport{}) << "nothing changed, nothing to save";
    EXPECT_EQ(store.flushes, 0);

    store.failing = true;
    change(store.doc(), 1);
    auto failed = step.run(t);
    EXPECT_FALSE(failed.saved);
    EXPECT_EQ(failed.error, "No space left on device");
    EXPECT_NE(step.notice().find("The document cannot be saved: No space left on device"),
              std::string::npos);
    // Within the second no new try; the report stays a failure even without new changes.
    EXPECT_FALSE(step.run(t + std::chrono::milliseconds(500)).saved);
    // Still one flush: the run at 500 ms repeated the old failure without asking the store.
    EXPECT_EQ(store.flushes, 1);
    // Half of the one-second wait is over, so at most 1000 - 500 = 500 ms may remain.
    EXPECT_LE(step.retry_in_ms(t + std::chrono::milliseconds(500)), 500);
    EXPECT_FALSE(step.run(t + std::chrono::milliseconds(1100)).saved);
    EXPECT_EQ(store.flushes, 2);

    store.failing = false;
    // The time is that of the failed try just before, so the wait is not over and retry_now has to
    // override it.
    EXPECT_TRUE(step.run(t + std::chrono::milliseconds(1100), /*retry_now=*/true).saved);
    EXPECT_EQ(store.saved_changes, store.doc().change_count())
        << "the retry saved the change of the failed try";
    EXPECT_EQ(step.notice(), "");
    EXPECT_TRUE(step.run(t + std::chrono::seconds(5)).saved);
    EXPECT_EQ(store.flushes, 3) << "once saved, an unchanged document is not flushed again";
}

TEST(runtime_SaveStep, DamageFoundAtOpeningIsShownUntilDismissed) {
    FlakyStore store;
    store.damage = "the document file is damaged after byte 16";
    SaveStep step(&store, store.doc());
    // The notice is the store's warning with a capital first letter, a full stop and the hint
    // added.
    EXPECT_EQ(step.notice(), "The document file is damaged after byte 16. (Click to dismiss.)");
    step.dismiss();
    EXPECT_EQ(step.notice(), "");
}

TEST(runtime_SaveStep, WithoutAStoreEverythingCountsAsSaved) {
    crdt::Document doc;
    SaveStep step(nullptr, doc);
    change(doc, 1);
    EXPECT_TRUE(step.run(widget::Clock::now()).saved);
    EXPECT_EQ(step.notice(), "");
}

}  // namespace
}  // namespace pelk_ui::launch
