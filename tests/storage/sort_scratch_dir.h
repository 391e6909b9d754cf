// A private temporary directory for the scratch files of one test.
//
// Points $TMPDIR at a fresh directory of its own (unique even when several
// test programs run the same test at once), lists the scratch files made in
// it, and on destruction restores $TMPDIR and removes the directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace vxtest {

class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string &prefix) {
        if (const char *old = std::getenv("TMPDIR")) saved_ = old, hadSaved_ = true;
        std::random_device random;
        std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / (prefix + std::to_string(random()) + std::to_string(random()));
            if (std::filesystem::create_directory(path_)) break;
        }
        setenv("TMPDIR", path_.c_str(), 1);
    }
    ~ScratchDirectory() {
        if (hadSaved_)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    const std::filesystem::path &path() const { return path_; }

    // Names of the driver's scratch files ("vx...") in the directory.
    std::vector<std::string> ScratchFiles() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(path_)) {
            std::string n = e.path().filename().string();
            if (n.rfind("vx", 0) == 0) names.push_back(n);
        }
        return names;
    }

private:
    std::filesystem::path path_;
    std::string saved_;
    bool hadSaved_ = false;
};

}  // namespace vxtest
