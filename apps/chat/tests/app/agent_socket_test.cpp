// The agents' socket: requests in, replies and document changes out, served by the frames of
// the headless host as the window's frames serve them.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "app/runtime/agent_socket.hpp"
#include "app_fixture.hpp"
#include "doc/readers.hpp"
#include "missing_targets.hpp"
#include "model/chat_action.hpp"
#include "subprocess.hpp"
#include "test_support/env.hpp"
#include "test_support/skip.hpp"
#include "vesk/blobstore.hpp"

namespace {

namespace fs = std::filesystem;
using app::ChatApp;
using app_test::Host;

// The payload is pasted in unquoted and unchecked, which lets tests place broken JSON inside a
// well-formed envelope. The line has no newline at its end; tests that write to the socket
// directly add it.
std::string request_line(const std::string& payload) {
    return "{\"kind\":\"chat.action\",\"payload\":" + payload + "}";
}

// Every value is fixed, so two calls give the same text. The first test relies on this when it
// compares the payload the host recorded with a fresh call.
std::string set_agent_work_json() {
    model::AgentWork work;
    work.state.value = model::AgentWorkState::Doing{"reading the thread", "the call grid"};
    work.since = 1782477000;
    return model::encode_json(
        actions::build::set_agent_work("c_crit", "m_concept", work, std::nullopt));
}

// Runs a headless chat with its agent socket in a temporary folder. The chat takes requests only
// while frames run on the test's thread, so a client that waits for the chat has to wait on
// another thread.
class app_AgentSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = app_test::make_temp_dir("app_agents");
        ASSERT_FALSE(dir_.empty());
        socket_path_ = dir_ / "chat.sock";
    }
    // The host goes first: destroying it closes the chat and removes the socket file while its
    // folder still exists.
    void TearDown() override {
        host_.reset();
        fs::remove_all(dir_);
    }
    // The socket is started first and then moved into the chat, which owns it from there on. One
    // frame runs before any test sends a request.
    void start(app::AgentSocketOptions options = {}) {
        auto socket = app::AgentSocket::start(socket_path_, options);
        ASSERT_TRUE(socket.ok()) << socket.message();
        auto chat = ChatApp::new_for_screenshot();
        chat->agent_socket = std::move(socket).value();
        host_ = std::make_unique<Host>(std::move(chat));
        ASSERT_TRUE(host_->frame().ok());
    }
    // Sends one line from another thread while the host keeps running frames.
    std::string exchange(const std::string& line) {
        // launch::async forces a real thread. A deferred task would never report ready, and the
        // loop below would run forever.
        auto reply = std::async(std::launch::async, [&] {
            bool not_running = false;
            auto answer =
                app::send_agent_line(socket_path_, line, not_running, std::chrono::seconds(20));
            // The prefix marks a failure on the client's side, so it cannot be mistaken for a line
            // the chat sent.
            return answer.ok() ? *answer : "client: " + answer.message();
        });
        // The 5 ms wait both paces the frames and notices the reply. Without frames here the
        // request would stay in the queue until it timed out.
        while (reply.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            EXPECT_TRUE(host_->frame().ok());
        }
        return reply.get();
    }

    fs::path dir_;
    fs::path socket_path_;
    std::unique_ptr<Host> host_;
};

TEST_F(app_AgentSocket, SetAgentWorkSentThroughTheSocketLands) {
    start();
    struct stat info {};
    ASSERT_EQ(::stat(socket_path_.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(exchange(request_line(set_agent_work_json())), "ok");
    // Checked in two places: first in the document, then, after one more frame, in the message
    // list the chat itself keeps.
    auto message = doc::read_message(host_->doc(), "c_crit", "m_concept");
    ASSERT_TRUE(message.has_value());
    ASSERT_TRUE(message->work.has_value());
    EXPECT_EQ(message->work->since, 1782477000);
    ASSERT_TRUE(host_->frame().ok());
    auto listed = host_->chat().find_message("m_concept");
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->work.has_value());
    // The action went through the app object's host, marked as an agent's.
    ASSERT_TRUE(host_->chat().action_host.last_action.has_value());
    EXPECT_EQ(host_->chat().action_host.last_action->payload_text(), set_agent_work_json());
}

TEST_F(app_AgentSocket, MalformedRequestsAreAnsweredWithTheirErrorAndChangeNothing) {
    start();
    // Replies are compared by their beginning only, so a row may leave out details that follow the
    // fixed part of an error.
    struct Row {
        const char* name;
        std::string line;
        std::string reply_start;
    };
    const Row rows[] = {
        {"payload that is no ChatAction",
         request_line("{\"SetAgentWork\":{\"channel\":\"c_crit\"}}"), "cannot decode chat.action"},
        {"payload with a duplicate key",
         request_line("{\"MarkRead\":{\"channel\":\"c_crit\",\"channel\":\"c_x\",\"user\":\"u_me\","
                      "\"count\":1}}"),
         "cannot decode chat.action"},
        {"another kind", "{\"kind\":\"chat.operation\",\"payload\":{}}",
         pelk_actions::ActionError::unknown_type("chat.operation").display()},
        {"not JSON", "{\"kind\":", "malformed request"},
        {"envelope key twice", "{\"kind\":\"chat.action\",\"kind\":\"chat.action\",\"payload\":{}}",
         "malformed request: duplicate key"},
        {"unknown envelope key", "{\"kind\":\"chat.action\",\"payload\":{},\"extra\":1}",
         "malformed request: unknown key"},
        {"no payload", "{\"kind\":\"chat.action\"}", "malformed request: missing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The heads identify the document's current state. Equal heads before and after show that
        // the request added no change, which a look at single fields could miss.
        auto heads = host_->doc().heads();
        std::string reply = exchange(row.line);
        EXPECT_NE(reply, "ok");
        EXPECT_EQ(reply.rfind(row.reply_start, 0), 0u) << reply;
        EXPECT_EQ(host_->doc().heads(), heads);
    }
    // The decode error is the registered decoder's own text.
    std::string bad = "{\"SetAgentWork\":{\"channel\":\"c_crit\"}}";
    // The decoder takes bytes, so the string is viewed as a span without a copy. The comparison
    // below is exact, unlike the prefix matches in the rows.
    auto expected = app::registered_decoder()->decode(
        std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
    ASSERT_FALSE(expected.ok());
    EXPECT_EQ(exchange(request_line(bad)), expected.error().display());
}

TEST_F(app_AgentSocket, ActionsFromAgentsObeyThePermissionContext) {
    start();
    // Only the permissions differ from the first test: the same request that succeeds there must
    // now be answered with a read-only refusal and leave the heads alone.
    host_->host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
    ASSERT_TRUE(host_->frame().ok());
    auto heads = host_->doc().heads();
    std::string reply = exchange(request_line(set_agent_work_json()));
    EXPECT_NE(reply, "ok");
    EXPECT_NE(reply.find("read-only"), std::string::npos) << reply;
    EXPECT_EQ(host_->doc().heads(), heads);
}

TEST_F(app_AgentSocket, APeerOfAnotherUidIsRefused) {
    // Seen from the socket, this process is "another uid" when it expects someone else.
    app::AgentSocketOptions options;
    // Changing the expected uid instead of the process's own lets this run without root. The peer
    // check then sees a mismatch on an otherwise valid request.
    options.allowed_uid = ::getuid() + 1;
    start(options);
    auto heads = host_->doc().heads();
    std::string reply = exchange(request_line(set_agent_work_json()));
    EXPECT_EQ(reply.rfind("refused", 0), 0u) << reply;
    EXPECT_EQ(host_->doc().heads(), heads);
}

TEST_F(app_AgentSocket, AnotherUsersProcessCannotEvenReachTheSocket) {
    if (::getuid() != 0) PELK_SKIP() << "needs root to act as another user";
    start();
    auto heads = host_->doc().heads();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it never returns into the test framework or
    // runs the parent's destructors. Its codes are 0 for a refused connection, 1 for a connection
    // that succeeded, and 3 when it could not change user.
    if (child == 0) {
        // The group has to change first: once the user id is no longer root's, the process may not
        // switch its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and at most size minus one bytes are copied, so the path stays
        // terminated.
        std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
        // The socket is 0600 and its owner is root: connecting is refused outright.
        _exit(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 1 : 0);
    }
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so frames go on and a connection,
    // if one got through, would be served.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        ASSERT_TRUE(host_->frame().ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(host_->doc().heads(), heads);
}

TEST_F(app_AgentSocket, ARequestOverOneMebibyteIsRefusedUnread) {
    start();
    // The channel name alone has 1,048,586 characters, 10 more than 1 MiB, so the line is over the
    // limit whatever the envelope adds.
    std::string huge =
        request_line("{\"MarkRead\":{\"channel\":\"" + std::string(1024 * 1024 + 10, 'c') +
                     "\",\"user\":\"u_me\",\"count\":1}}");
    auto heads = host_->doc().heads();
    EXPECT_EQ(exchange(huge), "request exceeds 1 MiB");
    EXPECT_EQ(host_->doc().heads(), heads);
}

TEST_F(app_AgentSocket, ClosingTheAppRemovesTheSocketAndClientsSeeNoChat) {
    start();
    host_.reset();
    EXPECT_FALSE(fs::exists(socket_path_));
    bool not_running = false;
    // The payload does not matter, as there is nobody to read it. The not_running flag is what
    // tells a missing chat apart from other client errors.
    auto reply = app::send_agent_line(socket_path_, request_line("{}"), not_running);
    EXPECT_FALSE(reply.ok());
    EXPECT_TRUE(not_running);
}

// A raw client: connects, sends what it is given, and reads reply lines.
class RawClient {
  public:
    // Connecting is all the constructor does, and a failure is kept for connected() instead of
    // being reported. This lets tests hold connections open, send partial lines or send several
    // lines at once, which send_agent_line does not offer them.
    explicit RawClient(const fs::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Writes the bytes as given and adds no newline, so the caller decides whether a request line
    // is complete.
    void send(std::string_view bytes) { (void)!::write(fd_, bytes.data(), bytes.size()); }
    // The next reply line, or what came before the connection closed.
    std::string read_line() {
        // Reads one byte at a time so that nothing past the newline is consumed; the next call
        // then starts at the next reply. It blocks, so a reply that depends on frames must be read
        // from another thread.
        std::string line;
        char c;
        while (::read(fd_, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST_F(app_AgentSocket, AnyShapeOfRequestLineIsAnsweredAndTheChatKeepsServing) {
    start();
    // Used by the first row, where a byte order mark spoils it, and by the last, where it is
    // valid.
    std::string create =
        R"({"CreateCategory":{"workspace":"ws_home","id":"cat_shape","name":"Shapes"}})";
    struct Row {
        const char* name;
        std::string line;
        std::string reply_start;
    };
    // All rows share one running chat, so each also shows that the bad line before it did not stop
    // the service. The last row succeeds, with its keys in reverse order and white space around
    // them.
    const Row rows[] = {
        {"byte order mark first", "\xEF\xBB\xBF" + request_line(create),
         "malformed request: a byte order mark"},
        {"byte order mark inside the payload",
         "{\"kind\":\"chat.action\",\"payload\":\xEF\xBB\xBF{}}", "malformed request"},
        {"not UTF-8", "{\"kind\":\"chat.action\",\"payload\":\"\xff\"}",
         "malformed request: not UTF-8"},
        {"a key that is no string", "{1:2}", "malformed request"},
        {"a number", "42", "malformed request: expected an object"},
        {"trailing bytes", request_line("{}") + " x", "malformed request"},
        {"missing colon", "{\"kind\" \"chat.action\",\"payload\":{}}", "malformed request"},
        {"an unknown kind", "{\"kind\":\"chat.nothing\",\"payload\":{}}",
         pelk_actions::ActionError::unknown_type("chat.nothing").display()},
        {"payload before kind, white space all round",
         " \t{ \"payload\" :\r " + create + " ,\t \"kind\" : \"chat.action\" } \t", "ok"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reply = exchange(row.line);
        EXPECT_EQ(reply.rfind(row.reply_start, 0), 0u) << reply;
    }
    // Exactly one such category must exist: the last row created it, and the copy behind the byte
    // order mark must not have added another.
    auto lists = doc::read_categories(host_->doc());
    EXPECT_EQ(std::count_if(lists.begin(), lists.end(),
                            [](const auto& c) { return c.id == "cat_shape"; }),
              1);
}

TEST_F(app_AgentSocket, SlowAndSilentClientsDoNotHoldUpAFastOne) {
    app::AgentSocketOptions options;
    // Short enough for the two stuck clients to run out of time within the test.
    options.line_timeout = std::chrono::milliseconds(400);
    start(options);
    RawClient silent(socket_path_);
    RawClient slow(socket_path_);
    ASSERT_TRUE(silent.connected() && slow.connected());
    slow.send("{\"kind\":\"chat.action\",");  // and then nothing more
    // Both stuck connections are open when these requests start. If the socket served clients one
    // after another, the fast ones would have to wait for the others to be dropped.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        std::string id = "cat_fast" + std::to_string(i);
        EXPECT_EQ(exchange(request_line(R"({"CreateCategory":{"workspace":"ws_home","id":")" + id +
                                        R"(","name":"Fast"}})")),
                  "ok");
    }
    // Both are told why they are dropped once their time is up, and nothing of theirs applies.
    auto told = std::async(std::launch::async,
                           [&] { return std::pair(silent.read_line(), slow.read_line()); });
    // The reads block until each client is told or closed, so they run on the other thread while
    // frames continue here.
    while (told.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        ASSERT_TRUE(host_->frame().ok());
    auto [silent_reply, slow_reply] = told.get();
    EXPECT_EQ(silent_reply.rfind("refused: no complete request line", 0), 0u) << silent_reply;
    EXPECT_EQ(slow_reply.rfind("refused: no complete request line", 0), 0u) << slow_reply;
}

TEST_F(app_AgentSocket, RequestsPipelinedOnOneConnectionAreEachAnsweredInOrder) {
    // A queue smaller than the pipeline: the client's later lines wait for room, unrefused.
    app::AgentSocketOptions options;
    options.queue_capacity = 3;
    start(options);
    // The fixed time and text leave channel and id as the only differences between messages.
    auto message = [](const std::string& channel, const std::string& id) {
        return request_line(model::encode_json(actions::build::send_message(
            channel, id, "u_agent", 1782477000, "pipelined", std::nullopt, std::nullopt, {})));
    };
    // Changes, refusals of the document, and lines the socket answers itself, interleaved.
    std::vector<std::pair<std::string, std::string>> sent;  // line, expected reply
    // Gives 19 lines: 12 good messages, 4 to a missing channel (i = 0, 3, 6, 9) and 3 that are no
    // object (i = 1, 5, 9). At i = 9 all three kinds follow each other, so an answer made by the
    // socket itself must still wait its turn.
    for (int i = 0; i < 12; ++i) {
        std::string id = "m_pipe" + std::to_string(i);
        sent.emplace_back(message("c_crit", id), "ok");
        if (i % 3 == 0)
            sent.emplace_back(
                message("c_nowhere", id),
                "action refused: the message was not sent: the channel does not exist");
        if (i % 4 == 1) sent.emplace_back("42", "malformed request: expected an object");
    }
    std::string all;
    for (const auto& [line, reply] : sent) all += line + "\n";
    RawClient client(socket_path_);
    ASSERT_TRUE(client.connected());
    // All lines go out before any reply is read, so far more requests are pending than the queue's
    // three places.
    client.send(all);
    auto replies = std::async(std::launch::async, [&] {
        std::vector<std::string> got;
        for (std::size_t i = 0; i < sent.size(); ++i) got.push_back(client.read_line());
        return got;
    });
    while (replies.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        ASSERT_TRUE(host_->frame().ok());
    auto got = replies.get();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ(got[i], sent[i].second);
    }
    // The changes landed in the order they were sent.
    std::vector<std::string> landed;
    // The channel holds other messages too, so only the ids made above are kept, in the document's
    // order.
    for (const auto& m : doc::read_messages(host_->doc(), "c_crit")) {
        if (m.id.rfind("m_pipe", 0) == 0) landed.push_back(m.id);
    }
    // ASSERT, because the loop below indexes twelve entries.
    ASSERT_EQ(landed.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(landed[i], "m_pipe" + std::to_string(i));
}

TEST_F(app_AgentSocket, ARequestTheChatDoesNotTakeInTimeIsRefusedAndNeverApplied) {
    app::AgentSocketOptions options;
    options.queue_timeout = std::chrono::milliseconds(200);
    start(options);
    // No frames run while the client waits: the chat is too busy to take the request.
    bool not_running = false;
    // Called on the test's own thread, which blocks it and thereby keeps frames from running. The
    // call still returns a reply, because the refusal comes from the socket and not from a client
    // timeout.
    auto reply = app::send_agent_line(
        socket_path_,
        request_line(R"({"CreateCategory":{"workspace":"ws_home","id":"cat_late","name":"Late"}})"),
        not_running);
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(
        reply->rfind("refused: the chat did not take the request in time; nothing was applied", 0),
        0u)
        << *reply;
    // A request left in the queue after its refusal would be taken by one of these frames, so the
    // document is checked only after them.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(host_->frame().ok());
    auto categories = doc::read_categories(host_->doc());
    EXPECT_TRUE(std::none_of(categories.begin(), categories.end(),
                             [](const auto& c) { return c.id == "cat_late"; }));
}

TEST_F(app_AgentSocket, AMessageTheDocumentRefusesIsAnsweredWithTheRefusal) {
    start();
    struct Row {
        const char* name;
        std::string channel;
        std::string id;
        std::string reply;
    };
    // An empty reply stands for success. The good row comes last and shows that the three refusals
    // did not stop later messages.
    const Row rows[] = {
        {"a channel that does not exist", "c_nowhere", "m_1", "the channel does not exist"},
        {"a malformed id", "c_crit", "m 1", "the message id is malformed"},
        {"an id that exists", "c_crit", "m_concept", "a message with this id exists"},
        {"a good one", "c_crit", "m_agent_ok", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto action = actions::build::send_message(row.channel, row.id, "u_agent", 1782477000,
                                                   "hello", std::nullopt, std::nullopt, {});
        std::string reply = exchange(request_line(model::encode_json(action)));
        if (row.reply.empty()) {
            EXPECT_EQ(reply, "ok");
        } else {
            EXPECT_EQ(reply, "action refused: the message was not sent: " + row.reply);
        }
    }
}

TEST_F(app_AgentSocket, AnActionOnAMissingTargetIsAnsweredWithTheRefusalAndAppliesNothing) {
    start();
    // The fixture sets up what the rows need, and each of its actions must succeed; otherwise a
    // refusal below could have the wrong cause.
    for (const model::ChatAction& action : app_test::missing_target_fixture())
        ASSERT_EQ(exchange(request_line(model::encode_json(action))), "ok")
            << model::debug_text(action);
    // Taken after the fixture, whose own actions change the document. One comparison at the end
    // then covers all the refused rows.
    const auto heads = host_->doc().heads();
    for (const app_test::MissingTarget& row : app_test::missing_targets()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exchange(request_line(model::encode_json(row.action))), row.reply);
    }
    EXPECT_EQ(host_->doc().heads(), heads);
}

TEST_F(app_AgentSocket, AnAttachmentIsSentOnlyWhenItsFileIsStoredHere) {
    // The store is shared by the whole process. It is kept here and put back at the end, because
    // the replacement lives in a folder that TearDown deletes.
    auto previous = vesk::blobstore::current_store();
    vesk::blobstore::set_store(std::make_shared<vesk::blobstore::FsBlobStore>(
        dir_ / "blobs", 1 << 20, 1 << 22, 64, 256, std::make_shared<vesk::blobstore::Index>()));
    start();
    const std::string text = "notes";
    auto stored = vesk::blobstore::put(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(stored.ok()) << stored.message();
    // The text is empty, so the message consists of its attachment alone. Only the id and the blob
    // name differ between the two calls.
    auto send = [&](const std::string& id, const std::string& blob) {
        model::Attachment file{model::Attachment::File{"notes.txt", blob, text.size()}};
        return exchange(request_line(model::encode_json(actions::build::send_message(
            "c_crit", id, "u_agent", 1782477000, "", std::nullopt, file, {}))));
    };
    EXPECT_EQ(send("m_with_file", *stored), "ok");
    // A name under which nothing was stored, so the refusal is about the missing file and not
    // about the rest of the message.
    std::string absent(64, 'b');
    EXPECT_EQ(send("m_without_file", absent),
              "action refused: the message was not sent: the attachment's file is not stored on "
              "this device");
    vesk::blobstore::set_store(previous);
}

TEST_F(app_AgentSocket, NoOkGoesOutBeforeTheSaveAndAFailedSaveRefusesWhatFollows) {
    start();
    auto& chat = host_->chat();
    // Returns at once with a future and runs no frames, which leaves the test in control of each
    // sync and save report. The id is captured by copy because the caller's temporary string is
    // gone before the thread finishes.
    auto send = [&](const std::string& id) {
        return std::async(std::launch::async, [this, id] {
            bool not_running = false;
            auto answer = app::send_agent_line(
                socket_path_,
                request_line(R"({"CreateCategory":{"workspace":"ws_home","id":")" + id +
                             R"(","name":"Saved?"}})"),
                not_running);
            return answer.ok() ? *answer : "client: " + answer.message();
        });
    };
    // The frames here run sync by hand: the save report is ours to give.
    auto first = send("cat_unsaved");
    while (chat.agent_replies_after_save.empty()) chat.sync(host_->doc());
    // By now the request has been handled and its reply is waiting for a save. A timeout is the
    // wanted result: an early "ok" would promise something not yet on disk.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "answered before the save";
    // The failed report releases the waiting reply as "not saved" and also puts the chat in a
    // state where it refuses new requests.
    chat.document_saved({false, "No space left on device"});
    EXPECT_EQ(first.get().rfind("not saved: ", 0), 0u);
    auto second = send("cat_refused");
    // The second client may already be sending, but requests are taken only by sync on this
    // thread, so these heads still precede any effect of it.
    auto heads = host_->doc().heads();
    while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        chat.sync(host_->doc());
    EXPECT_EQ(
        second.get().rfind("refused: the document cannot be saved (No space left on device)", 0),
        0u);
    EXPECT_EQ(host_->doc().heads(), heads) << "a refused request changed the document";
    // A successful report ends the refusals. The third request still needs a save report of its
    // own before its "ok" goes out.
    chat.document_saved({});
    auto third = send("cat_saved");
    while (chat.agent_replies_after_save.empty()) chat.sync(host_->doc());
    chat.document_saved({});
    EXPECT_EQ(third.get(), "ok");
}

// No frames run here: the chat never takes a request, so every answer is the socket's own.
TEST_F(app_AgentSocket, EachWayAPathOrAPeerGoesWrongGetsItsOwnAnswer) {
    using namespace std::chrono_literals;
    auto create = [](const std::string& id) {
        return request_line(R"({"CreateCategory":{"workspace":"ws_home","id":")" + id +
                            R"(","name":"Row"}})");
    };
    // Each row gets its own path and socket. The steps run in order: prepare the path if asked to,
    // start the socket, then run the client and compare the beginning of its answer.
    struct Row {
        const char* name;
        app::AgentSocketOptions options;
        std::function<void(const fs::path&)> prepare;
        std::string start_error;  // empty: the socket starts
        std::function<std::string(const fs::path&)> client;
        std::string answer_start;
    };
    // Starts from default options and changes only what the row names, so the other limits keep
    // their defaults.
    auto with = [](auto set) {
        app::AgentSocketOptions o;
        set(o);
        return o;
    };
    const Row rows[] = {
        {"a stale socket file of a chat that ended",
         {},
         [](const fs::path& p) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             // Binding creates the socket file and closing does not remove it. What stays behind
             // is a file with no listener, which a new start has to replace.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "",
         [](const fs::path& p) {
             bool not_running = false;
             auto reply = app::send_agent_line(p, "42", not_running, 20s);
             return reply.ok() ? *reply : "client: " + reply.message();
         },
         "malformed request: expected an object"},
        {"a path that exists but is not a socket",
         {},
         [](const fs::path& p) { std::ofstream(p) << "someone's file"; },
         " exists and is not a socket",
         [](const fs::path& p) {
             // Starting fails here, so the client just reads the file back: the refusal must leave
             // someone else's content as it was.
             std::ifstream in(p);
             return std::string(std::istreambuf_iterator<char>(in), {});
         },
         "someone's file"},
        {"a silent peer",
         with([](auto& o) { o.line_timeout = 100ms; }),
         {},
         "",
         [](const fs::path& p) { return RawClient(p).read_line(); },
         "refused: no complete request line"},
        {"one client more than allowed",
         with([](auto& o) { o.max_clients = 1; }),
         {},
         "",
         [](const fs::path& p) {
             // The named client keeps its connection until the lambda returns, so it holds the
             // only place while the second one is turned away.
             RawClient first(p);
             return RawClient(p).read_line();
         },
         "busy: too many clients"},
        {"one waiting request more than the queue holds",
         with([](auto& o) { o.queue_capacity = 1; }),
         {},
         "",
         [&](const fs::path& p) {
             // With no frames the first request is never taken and keeps the single place in the
             // queue. The second client reads its refusal while the first is still connected.
             RawClient first(p);
             first.send(create("cat_first") + "\n");
             RawClient second(p);
             second.send(create("cat_second") + "\n");
             return second.read_line();
         },
         "busy: too many waiting requests; nothing was applied"},
        {"no answer within the client's time",
         {},
         {},
         "",
         [&](const fs::path& p) {
             // The 100 ms limit is the client's own, and the "client: " prefix on the expected
             // answer shows that the client gave up and the socket had not replied.
             bool not_running = false;
             auto reply = app::send_agent_line(p, create("cat_slow"), not_running, 100ms);
             return reply.ok() ? *reply : "client: " + reply.message();
         },
         "client: no answer from the running chat"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path path = dir_ / ("row" + std::to_string(n++) + ".sock");
        // A row without preparation has an empty function, and calling that would throw.
        if (row.prepare) row.prepare(path);
        auto socket = app::AgentSocket::start(path, row.options);
        if (row.start_error.empty()) {
            ASSERT_TRUE(socket.ok()) << socket.message();
        } else {
            ASSERT_FALSE(socket.ok());
            EXPECT_NE(socket.message().find(row.start_error), std::string::npos)
                << socket.message();
        }
        // Runs even when the start was expected to fail, as the row with the ordinary file needs
        // it to check its content.
        std::string answer = row.client(path);
        EXPECT_EQ(answer.rfind(row.answer_start, 0), 0u) << answer;
    }
}

// A runtime folder of the test's own for the socket paths, put back when the test ends.
class app_AgentSocketPath : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = app_test::make_temp_dir("app_runtime");
        ASSERT_FALSE(dir_.empty());
        runtime_ = std::make_unique<test_support::ScopedEnv>("XDG_RUNTIME_DIR", dir_.string());
    }
    // The variable is put back before the folder goes, so it never names a folder that no longer
    // exists.
    void TearDown() override {
        runtime_.reset();
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::unique_ptr<test_support::ScopedEnv> runtime_;
};

// The path is derived from the data directory: different directories give different sockets, and
// the same one always leads to the same socket, so a client can find its chat.
TEST_F(app_AgentSocketPath, OnePrivateSocketPerDataDirectory) {
    auto a = app::agent_socket_path("/tmp/data-a");
    auto b = app::agent_socket_path("/tmp/data-b");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(app::agent_socket_path("/tmp/data-a/"), a)
        << "a trailing slash names the same directory";
    struct stat info {};
    // lstat does not follow links, so a link to a directory would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(a->parent_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
    // The socket sits two levels down: runtime folder, private folder, socket file.
    EXPECT_EQ(a->parent_path().parent_path(), dir_) << "the private runtime folder is used";
}

// A runtime folder another user could enter, own or swap is never used: the socket goes to the
// private fallback instead, and nothing is made in that folder.
TEST_F(app_AgentSocketPath, ARuntimeFolderOthersMayEnterOwnOrSwapIsNotUsed) {
    struct Row {
        const char* name;
        // Makes the unsuitable folder and reports whether that worked. A false result skips the
        // row without failing it.
        std::function<bool(const fs::path& folder)> make;  // false: cannot be made here
    };
    const Row rows[] = {
        {"open to everyone",
         [](const fs::path& f) {
             // mkdir filters the mode through the umask, which commonly turns 0777 into 0755. The
             // chmod sets the full mode regardless.
             return ::mkdir(f.c_str(), 0777) == 0 && ::chmod(f.c_str(), 0777) == 0;
         }},
        {"open to the group", [](const fs::path& f) { return ::mkdir(f.c_str(), 0750) == 0; }},
        {"a link to a private folder",
         [this](const fs::path& f) {
             fs::path target = dir_ / "target";
             // The target is itself private and owned by this user, so the link is the only thing
             // wrong with the folder.
             return ::mkdir(target.c_str(), 0700) == 0 && ::symlink(target.c_str(), f.c_str()) == 0;
         }},
        {"owned by another user",
         [](const fs::path& f) {
             // Giving a folder to another user takes root, so without it this row returns false
             // before making anything.
             return ::getuid() == 0 && ::mkdir(f.c_str(), 0700) == 0 &&
                    ::chown(f.c_str(), 65534, 65534) == 0;
         }},
    };
    bool all_made = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path folder = dir_ / "runtime";
        // Rows reuse the same names. remove_all deletes a link but not what it points to, so the
        // target needs its own removal.
        fs::remove_all(dir_ / "target");
        fs::remove_all(folder);
        if (!row.make(folder)) {
            all_made = false;
            continue;
        }
        runtime_->set(folder.string());
        auto path = app::agent_socket_path("/tmp/data-a");
        ASSERT_TRUE(path.has_value()) << "the private fallback is used instead";
        fs::path parent = path->parent_path().parent_path();
        EXPECT_NE(parent, folder);
        // Following the link would lead to this folder, so it is ruled out along with the link's
        // own path.
        EXPECT_NE(parent, dir_ / "target");
        struct stat info {};
        ASSERT_EQ(::lstat(parent.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The fallback has to meet the conditions the rejected folders break: a real directory,
        // owned by this user and closed to group and others.
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(info.st_mode & 077, 0u);
        // A rejected folder must also stay untouched: no private folder may be left in it or
        // behind the link.
        EXPECT_FALSE(fs::exists(folder / "pelk-chat"));
        EXPECT_FALSE(fs::exists(dir_ / "target" / "pelk-chat"));
    }
    // Skipping waits until the end so that the rows that could be made are still checked.
    if (!all_made) PELK_SKIP() << "needs root to make a folder another user owns";
}

}  // namespace
