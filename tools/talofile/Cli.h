#pragma once
// The command line of talofile: a subcommand, then its options and operands.
// Options are "--name VALUE", "--name=VALUE" or a bare "--flag"; "--" ends
// the options. Errors: a UsageError (status 2) for what was typed wrong, a
// FileError (status 1) for a file that cannot be read, written or made sense
// of; both print one line naming what is wrong.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/fileerror/FileError.h"

namespace talofile {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileFailed = 1;  // one file or more failed; the others were done
inline constexpr int kExitUsage = 2;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file that failed: the message names the file and what is wrong.
using common::FileError;

class Arguments {
  public:
    explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {}

    // The value of --name; nothing when it is not given. A --name with no
    // value after it is a UsageError.
    std::optional<std::string> Value(std::string_view name);
    // The value of --name as a number; a UsageError when it is none.
    std::optional<double> Number(std::string_view name);
    // Whether the bare --name is given.
    bool Flag(std::string_view name);
    // The operands, once every option has been asked for: an option left
    // that nobody asked for is a UsageError.
    std::vector<std::string> Operands();

  private:
    std::vector<std::string> words_;
};

// One subcommand: its name, a line for the overview, its help screen and
// what it runs (the exit status).
struct Subcommand {
    std::string_view name;
    std::string_view summary;
    std::string_view help;
    int (*run)(Arguments& arguments);
};

}  // namespace talofile
