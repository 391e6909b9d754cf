// Helpers of the driver's white-box tests: a temporary profile directory and
// a connection made through DBCONNECT.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/globalmem.h"
#include "platform/profile.h"
#include "storage/statement.h"
#include "zorer01.h"

namespace vxtest {

// A fresh profile directory, made the driver's for the life of the object.
class ProfileDir {
public:
    ProfileDir() {
        char pattern[] = "/tmp/zorer-profile-XXXXXX";
        path_ = ::mkdtemp(pattern);
        vx::SetProfileDirectory(path_.c_str());
    }
    ~ProfileDir() {
        vx::SetProfileDirectory(nullptr);
        std::filesystem::remove_all(path_);
    }
    void Write(const std::string &file, const std::string &text) const {
        std::ofstream(path_ + "/" + file, std::ios::binary) << text;
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// DBCONNECT with a fresh host block; the Connection it stored, or null.
inline vx::Connection *Connect(uint32_t *blockOut = nullptr) {
    uint32_t block = vx::GlobalAlloc(18);
    if (DBCONNECT(block, 0, 0, 0, 0) != 0) {
        vx::GlobalFree(block);
        return nullptr;
    }
    vx::Connection *c;
    std::memcpy(&c, static_cast<char *>(vx::GlobalLock(block)) + 10, sizeof c);
    vx::GlobalUnlock(block);
    if (blockOut) *blockOut = block;
    else vx::GlobalFree(block);
    return c;
}

}  // namespace vxtest
