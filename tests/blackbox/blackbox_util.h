// Black-box tests load the built driver module through the stand-in host,
// once per test program, and point its profile directory at a fresh folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/host.h"

namespace vxtest {

inline const vxhost::DriverLibrary &Driver() {
    static vxhost::DriverLibrary lib(ZORER01_SO_PATH);
    return lib;
}

inline const vxhost::DriverApi &Api() { return Driver().api(); }

class ProfileDir {
public:
    ProfileDir() {
        char pattern[] = "/tmp/zorer-bb-XXXXXX";
        path_ = ::mkdtemp(pattern);
        Api().VxSetProfileDirectory(path_.c_str());
    }
    ~ProfileDir() {
        Api().VxSetProfileDirectory(nullptr);
        std::filesystem::remove_all(path_);
    }
    void Write(const std::string &file, const std::string &text) const {
        std::ofstream(path_ + "/" + file, std::ios::binary) << text;
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vxtest
