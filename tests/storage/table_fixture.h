// Test helpers for text tables: a scratch directory that is the current
// directory and the profile directory while a test runs, files written into
// it, and a bare connection and statement made from pools.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/host_hooks.h"
#include "platform/pool.h"
#include "platform/profile.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx::testing {

// A scratch directory, current and profile directory for its lifetime.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/stXXXXXX";
        const char *made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "/tmp";
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        SetProfileDirectory(path_.c_str());
    }
    ~ScratchDir() {
        SetProfileDirectory(nullptr);
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    void Write(const std::string &name, const std::string &bytes) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
    }
    // The DOS name of an entry of the directory.
    std::string Dos(const std::string &name) const { return DosPathOf(path_ + "/" + name); }
    const std::string &path() const { return path_; }
    // Entries of the directory, for checks that nothing was left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::string path_;
    std::filesystem::path previous_;
};

// A connection and one statement over it, each with its own pool. The
// statement's tables are closed and both pools destroyed at the end.
struct BareStatement {
    Connection connection{};
    Statement statement{};

    explicit BareStatement(ConnectionFlags flags = 0, uint8_t delimiter = ',', uint32_t scanRecords = 25) {
        connection.pool = PoolCreate();
        connection.flags = flags;
        connection.delimiter = delimiter;
        connection.scanRecords = scanRecords;
        statement.pool = PoolCreate();
        statement.connection = &connection;
        statement.rowCount = -1;
    }
    ~BareStatement() {
        for (TableDef *t = statement.tables; t; t = t->nextTable) FileClose(t->handle);
        PoolDestroy(statement.pool);
        PoolDestroy(connection.pool);
    }
    BareStatement(const BareStatement &) = delete;
    BareStatement &operator=(const BareStatement &) = delete;

    TableDef *table(int n = 0) const {
        TableDef *t = statement.tables;
        while (t && n-- > 0) t = t->nextTable;
        return t;
    }
};

// An abort poll that answers Escape from the `escapeAt`-th poll on (from 0)
// and counts the polls; -1 never.
struct EscapeAfter {
    long escapeAt = -1;
    long polls = 0;
    explicit EscapeAfter(long at) : escapeAt(at) {
        SetAbortPoll(
            [](void *self) -> int {
                auto *e = static_cast<EscapeAfter *>(self);
                long n = e->polls++;
                return e->escapeAt >= 0 && n >= e->escapeAt ? 1 : 0;
            },
            this);
    }
    ~EscapeAfter() { SetAbortPoll(nullptr, nullptr); }
};

}  // namespace vx::testing
