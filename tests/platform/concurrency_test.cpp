// Code pages and collation used from several threads while the page and the
// language change: every conversion gives one page's result, every
// comparison one language's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/collate.h"

namespace {

using namespace vx;

TEST(PlatformThreads, ConversionsAndComparisonsWhileSwitching) {
    const char ansi[] = "\xC0rbol \xF1u";  // A grave differs between 850 and 437
    const char oem850[] = "\xB7rbol \xA4u";
    const char oem437[] = "Arbol \xA4u";
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t) {
        workers.emplace_back([&] {
            char out[sizeof ansi];
            while (!stop.load()) {
                AnsiToOem(ansi, out, sizeof ansi);
                if (std::strcmp(out, oem850) != 0 && std::strcmp(out, oem437) != 0) ++wrong;
                // n tilde against n-z: Spanish says after, root says before.
                int c = LocaleCompare("\xF1u", "nz");
                if (c != 1 && c != -1) ++wrong;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        SelectOemCodePage(i % 2 ? 437 : 850);
        SetCollationLanguage(i % 2 ? "esp" : "deu");
    }
    stop = true;
    for (std::thread &w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
    SelectOemCodePage(850);
    SetCollationLanguage("");
}

}  // namespace
