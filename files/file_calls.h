// The system calls of the file layer, as a table tests can replace.
//
// Every host call of files/ goes through TheFileCalls(). A test swaps an
// entry for a function of its own to make a call fail (a full disk, a short
// write, a read error, too many open files, a refused permission) and calls
// ResetFileCalls() afterwards (FileCallsOverride does both). Only files/ and
// tests include this header.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace vx {

struct FileCalls {
    int (*open)(const char *path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void *buffer, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void *buffer, size_t count, off_t offset);
    int (*unlink)(const char *path);
    int (*stat)(const char *path, struct stat *st);
    int (*fstat)(int fd, struct stat *st);
    int (*access)(const char *path, int mode);
    DIR *(*opendir)(const char *path);
    struct dirent *(*readdir)(DIR *dir);
    int (*closedir)(DIR *dir);
    char *(*getcwd)(char *buffer, size_t size);
};

FileCalls &TheFileCalls();
void ResetFileCalls();

// Restores the real calls when it goes out of scope.
class FileCallsOverride {
public:
    FileCallsOverride() = default;
    ~FileCallsOverride() { ResetFileCalls(); }
    FileCallsOverride(const FileCallsOverride &) = delete;
    FileCallsOverride &operator=(const FileCallsOverride &) = delete;
    FileCalls *operator->() { return &TheFileCalls(); }
};

}  // namespace vx
