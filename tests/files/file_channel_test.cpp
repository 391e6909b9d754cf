// Channels: reads of an open file, beside its handle, that give exactly the
// bytes a read through the handle gives, and their errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "files/file_calls.h"
#include "files/file_channel.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "files_fixture.h"
#include "resources/strings.h"

namespace vx::testing {
namespace {

class Channel : public HostTree {
protected:
    uint16_t OpenWith(const std::string &contents) {
        MakeFile("c.dat", contents);
        uint16_t h = 0;
        EXPECT_EQ(Open("D:\\C.DAT", 0, &h), 0);
        return h;
    }
};

std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 509);
    return s;
}

std::string ReadFrom(FileChannel &channel, uint64_t at, uint16_t length, uint16_t *rc = nullptr) {
    std::string buffer(length, '\0');
    uint16_t count = 0xFFFF;
    const uint16_t r = channel.ReadAt(at, buffer.data(), length, &count);
    if (rc) *rc = r;
    buffer.resize(count);
    return buffer;
}

TEST_F(Channel, ReadsGiveTheFileBytesSequentialOrNot) {
    const std::string data = Bytes(kReadAheadSize * 2 + 333);
    const uint16_t h = OpenWith(data);
    FileChannel channel;
    ASSERT_EQ(channel.Open(h), 0);
    // Sequential blocks from the middle, across the window's edges, to the end.
    std::string read;
    for (uint64_t at = 1000; at < data.size(); at += 1024) read += ReadFrom(channel, at, 1024);
    EXPECT_EQ(read, data.substr(1000));
    // Elsewhere, backwards, past the end, and the handle still reads as before.
    for (uint64_t at : {uint64_t{kReadAheadSize - 7}, uint64_t{3}, uint64_t{kReadAheadSize * 2}, uint64_t{0}})
        EXPECT_EQ(ReadFrom(channel, at, 700), data.substr(at, 700)) << at;
    EXPECT_EQ(ReadFrom(channel, data.size(), 10), "");
    EXPECT_EQ(ReadFrom(channel, data.size() + 5000, 10), "");
    std::string viaHandle(50, '\0');
    uint16_t count = 0;
    ASSERT_EQ(FileReadAt(h, 17, viaHandle.data(), 50, &count), 0);
    EXPECT_EQ(viaHandle, data.substr(17, 50));
    EXPECT_EQ(FileClose(h), 0);
}

TEST_F(Channel, ThreadsReadTheirOwnChannelsAtOnce) {
    const std::string data = Bytes(200000);
    const uint16_t h = OpenWith(data);
    std::vector<FileChannel> channels(4);
    for (FileChannel &c : channels) ASSERT_EQ(c.Open(h), 0);
    std::vector<std::string> got(channels.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < channels.size(); ++k) {
        threads.emplace_back([&, k] {
            for (uint64_t at = k * 50000; at < (k + 1) * 50000; at += 1024)
                got[k] += ReadFrom(channels[k], at, static_cast<uint16_t>(std::min<uint64_t>(1024, (k + 1) * 50000 - at)));
        });
    }
    for (std::thread &t : threads) t.join();
    for (size_t k = 0; k < channels.size(); ++k) EXPECT_EQ(got[k], data.substr(k * 50000, 50000)) << k;
    EXPECT_EQ(FileClose(h), 0);
}

TEST_F(Channel, Errors) {
    FileChannel unbound;
    uint16_t rc = 0;
    EXPECT_EQ(ReadFrom(unbound, 0, 10, &rc), "");
    EXPECT_EQ(rc, MSG_BAD_HANDLE);
    FileChannel channel;
    EXPECT_EQ(channel.Open(0), MSG_BAD_HANDLE);
    EXPECT_EQ(channel.Open(999), MSG_BAD_HANDLE);

    const uint16_t h = OpenWith(Bytes(5000));
    ASSERT_EQ(channel.Open(h), 0);
    {
        FileCallsOverride calls;
        calls->pread = [](int, void *, size_t, off_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
        EXPECT_EQ(ReadFrom(channel, 0, 10, &rc), "");
        EXPECT_EQ(rc, MSG_IO_ERROR);
        EXPECT_EQ(ReadFrom(channel, 3000, 10, &rc), "");
        EXPECT_EQ(rc, MSG_IO_ERROR);
    }
    // The channel's own error leaves the layer's last message alone.
    EXPECT_EQ(LastSystemMessage(), 0);
    EXPECT_EQ(ReadFrom(channel, 0, 10, &rc), Bytes(10));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(FileClose(h), 0);
}

}  // namespace
}  // namespace vx::testing
