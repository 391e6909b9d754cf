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

    // The driver's scratch files alive: those in the directory by name
    // ("vx..."), and those the process holds open without a name there
    // (their descriptors link to "DIR/... (deleted)").
    std::vector<std::string> ScratchFiles() const {
        std::vector<std::string> names = NamesInDirectory();
        const std::string prefix = path_.string() + "/";
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(e.path(), error).string();
            if (!error && target.rfind(prefix, 0) == 0 && target.find(" (deleted)") != std::string::npos)
                names.push_back(target.substr(path_.string().size() + 1));
        }
        return names;
    }
    // Only the names in the directory.
    std::vector<std::string> NamesInDirectory() const {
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
