#pragma once
// Runs a program for a test: arguments, extra environment, working directory, a time limit.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app_test {

struct Finished {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct Launch {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
    std::vector<std::string> unset_env;
    std::filesystem::path cwd;
};

// A started child with its output going to files; kill() and wait() end it.
class Child {
  public:
    explicit Child(const Launch& launch);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int sig);
    // Waits up to `limit`; kills the child and answers nothing when it does not end in time.
    std::optional<Finished> wait(std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    std::filesystem::path out_path_;
    std::filesystem::path err_path_;
};

Finished run(const Launch& launch, std::chrono::milliseconds limit = std::chrono::seconds(30));
std::optional<std::filesystem::path> find_program(const std::string& name);
std::filesystem::path make_temp_dir(const std::string& prefix);

// Moves this process into a network namespace of its own (as root, else inside a user
// namespace of its own) whose only interface, loopback, is up: nothing it or its children send
// can leave the machine. Empty on success, else why not.
std::string enter_loopback_only_namespace();

}  // namespace app_test
