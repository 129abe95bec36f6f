/*
 * Starts a child process with posix_spawn, its three standard streams redirected to files and its
 * environment given in full. StartProgram turns the argument and environment texts into the
 * pointer arrays exec expects, queues the redirections and the change of folder, and spawns. The
 * environment helpers read the test's own variables into a map that callers edit before passing it
 * on. Failures surface as std::runtime_error, and the caller has to wait for the returned pid.
 */
#include "ProgramStart.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace e2e {

namespace {

bool IsInheritedSetting(const std::string& name) {
    return !(name.starts_with("TALO_") || name == "DISPLAY" || name == "WAYLAND_DISPLAY");
}

// The texts of an argument or environment list, as exec takes them.
class ExecList {
  public:
    explicit ExecList(std::vector<std::string> texts) : texts_(std::move(texts)) {
        // The pointers lead into the strings held by texts_, so that vector must stay unchanged
        // while the list is in use. The null pointer added after them marks the end for exec.
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    explicit ExecList(const std::map<std::string, std::string>& environment)
        : ExecList(Entries(environment)) {}
    char* const* Get() { return pointers_.data(); }

  private:
    static std::vector<std::string> Entries(const std::map<std::string, std::string>& variables) {
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
        return entries;
    }
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// Owns the file actions of one spawn.
class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    // Not copyable, since two owners would destroy the same actions twice.
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

// The posix_spawn functions return the error number instead of setting errno, so `result` goes
// straight to strerror.
void Check(int result, const std::string& what) {
    if (result != 0) throw std::runtime_error(what + ": " + std::strerror(result));
}

}  // namespace

std::map<std::string, std::string> OwnEnvironment(bool (*keep)(const std::string& name)) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Splits at the first equals sign only: "A=b=c" becomes the name A with the value "b=c".
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        std::string name = text.substr(0, equals);
        if (keep(name)) environment[name] = text.substr(equals + 1);
    }
    return environment;
}

std::map<std::string, std::string> InheritedEnvironment() {
    return OwnEnvironment(IsInheritedSetting);
}

pid_t StartProgram(const ProgramStart& start) {
    // By convention the first argument is the program itself; the caller's arguments follow it.
    std::vector<std::string> argumentTexts{start.program.string()};
    argumentTexts.insert(argumentTexts.end(), start.arguments.begin(), start.arguments.end());
    ExecList argv(std::move(argumentTexts));
    ExecList envp(start.environment);

    FileActions actions;
    // File actions run in the child in the order they are added. The streams are opened before the
    // change of folder, so relative stream paths start from the test's current folder, not from
    // start.work.
    Check(posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, start.input.c_str(),
                                           O_RDONLY, 0),
          "redirect standard input");
    Check(posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, start.output.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644),
          "redirect standard output");
    Check(posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, start.errors.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644),
          "redirect standard error");
    if (!start.work.empty()) {
        Check(posix_spawn_file_actions_addchdir_np(actions.Get(), start.work.c_str()),
              "change to the work folder");
    }

    pid_t pid = 0;
    // The null attributes leave the child in the test's process group.
    Check(posix_spawn(&pid, start.program.c_str(), actions.Get(), nullptr, argv.Get(), envp.Get()),
          "start " + start.program.string());
    return pid;
}

}  // namespace e2e
