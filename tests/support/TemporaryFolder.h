#pragma once
// A fresh, empty folder of a test's own, made with mkdtemp under the host's
// temporary folder and removed with everything in it when the object goes.

#include <filesystem>
#include <string>

namespace test_support {

class TemporaryFolder {
  public:
    // `prefix` starts the folder's name, so that a folder left by a killed
    // test shows which tests made it.
    explicit TemporaryFolder(const std::string& prefix = "talo-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Files and folders by a name relative to the folder. Write makes the
    // folders the name needs and throws when it cannot write; Read gives ""
    // for a missing file.
    void Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    void MakeFolder(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// The whole content of a file; "" when it is missing or cannot be read.
std::string ReadFile(const std::filesystem::path& file);
// Writes `bytes` as the whole content of `file`; throws when it cannot.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace test_support
