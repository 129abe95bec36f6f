/*
 * Creates a uniquely named directory, keeps its path for the object's life and resolves the names
 * given to the members against that path. The free functions at the end do the reading and
 * writing. They open files in binary mode, so the bytes pass without newline translation.
 */
#include "TemporaryFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer; the real name is in
    // `pattern` only after success.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " +
                                 std::strerror(errno) + "; check TMPDIR and its free space");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void TemporaryFolder::Write(const std::string& name, const std::string& text) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    WriteFile(file, text);
}

std::string TemporaryFolder::Read(const std::string& name) const {
    return ReadFile(path_ / name);
}

bool TemporaryFolder::Exists(const std::string& name) const {
    return fs::exists(path_ / name);
}

void TemporaryFolder::MakeFolder(const std::string& name) const {
    fs::create_directories(path_ / name);
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write the test file " + file.string());
}

}  // namespace test_support
