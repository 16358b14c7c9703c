// A writer killed at random moments never loses a change whose flush had returned.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "pelk_ui/persist.hpp"
#include "temp_dir.hpp"

namespace pelk_ui::persist {
namespace {

namespace fs = std::filesystem;

// Runs the child until `delay` after its first report (or after its start, when
// `wait_for_report` is false), kills it, and returns every step it reported.
std::vector<long> run_and_kill(const fs::path& file, long start, std::chrono::milliseconds delay,
                               bool wait_for_report) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::string from = std::to_string(start);
        ::execl(PERSIST_FLUSH_CHILD, PERSIST_FLUSH_CHILD, file.c_str(), from.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    if (wait_for_report) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) > 0) {
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<std::size_t>(n));
        }
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended on its own: " << status;
    std::vector<long> steps;
    std::size_t pos = 0;
    for (std::size_t nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1)
        steps.push_back(std::stol(out.substr(pos, nl - pos)));
    return steps;
}

void tear_an_append(const fs::path& file) {
    // Kind "changes", a length far past the end, a checksum and a few payload bytes.
    const char torn[] = "\x02\xff\xff\xff\x0f\x12\x34\x56\x78paylo";
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(torn, sizeof torn - 1);
}

TEST(persist_Durability, EveryReportedFlushSurvivesSigkill) {
    TempDir tmp;
    fs::path file = tmp.path / "data" / "doc.pelk";
    std::mt19937 rng(20261218);
    std::vector<long> reported;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        bool wait = round % 4 != 3;
        auto delay = std::chrono::milliseconds(rng() % (wait ? 60 : 150));
        auto steps = run_and_kill(file, round * 100000L, delay, wait);
        reported.insert(reported.end(), steps.begin(), steps.end());

        auto store = open_migrating(StoreOptions{true}, StoreHooks{}, file);
        ASSERT_TRUE(store.ok()) << store.message();
        auto& doc = (*store)->doc();
        for (long step : reported) {
            auto v = doc.get(crdt::ROOT, "k" + std::to_string(step));
            ASSERT_TRUE(v) << "lost step " << step;
            EXPECT_EQ(*v, crdt::Value{crdt::Scalar{std::int64_t{step}}});
        }
        auto log = doc.get(crdt::ROOT, "log");
        if (!reported.empty()) {
            ASSERT_TRUE(log && std::holds_alternative<crdt::Object>(*log));
            auto text = *doc.text(std::get<crdt::Object>(*log).id);
            EXPECT_NE(text.find("k" + std::to_string(reported.back()) + " "), std::string::npos);
        }
        // Every other round the crash also tears an append: the start of a record that claims
        // more bytes than follow. The next writer must cut it off before it appends.
        if (round % 2 == 1) tear_an_append(file);
    }
    EXPECT_GT(reported.size(), 20u) << "the child hardly ever flushed: the test proves little";
    // After all those kills the writable open still works and takes the lock.
    auto store = open_migrating(StoreOptions{}, StoreHooks{}, file);
    ASSERT_TRUE(store.ok()) << store.message();
}

}  // namespace
}  // namespace pelk_ui::persist
