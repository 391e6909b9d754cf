// CenterDialog: the placement rule as numbers, and the reference window it
// picks from the owner chain.
#include <gtest/gtest.h>

#include "dialogs/setup_dialogs.h"
#include "platform/dialog_manager.h"

namespace {

using namespace vx;

// Checks dialog placement twice: as plain arithmetic on a size, a reference rectangle and a
// screen, then through CenterDialog, which finds the reference from the dialog's parent and writes
// the position into the dialog. The second test installs a headless backend to fix the screen
// size, and restores the previous one at the end because it is shared.
TEST(CenterDialog, PlacementRule) {
    const ScreenSize screen{800, 600};
    struct Case {
        const char *what;
        int w, h;
        bool hasReference;
        WindowRect reference;
        int x, y;
    };
    // Rectangles hold edges, not sizes: in the first case the owner is 301 - 100 = 201 wide, so x
    // is 100 + (201 - 100) / 2 = 150. In the fifth, x would be 650 but is limited to 800 - 200 =
    // 600.
    const Case cases[] = {
        {"centred on the owner", 100, 50, true, {100, 100, 301, 301}, 150, 175},
        {"halves rounded toward zero", 101, 51, true, {0, 0, 200, 200}, 49, 74},
        {"centred on the screen", 200, 100, false, {}, 300, 250},
        {"owner near the top left: not above or left of 0", 300, 300, true, {-50, -40, 50, 60}, 0, 0},
        {"past the right and bottom edges: moved back", 200, 150, true, {700, 500, 800, 600}, 600, 450},
        {"wider and taller than the screen: at the edges", 900, 700, false, {}, 0, 0},
        {"wider only", 900, 100, true, {0, 0, 800, 600}, 0, 250},
        {"exactly the screen", 800, 600, false, {}, 0, 0},
    };
    for (const Case &k : cases) {
        DialogPosition p = CenteredPosition(k.w, k.h, k.hasReference ? &k.reference : nullptr, screen);
        EXPECT_EQ(p.x, k.x) << k.what;
        EXPECT_EQ(p.y, k.y) << k.what;
    }
}

TEST(CenterDialog, ReferenceWindowFromTheOwnerChain) {
    HeadlessBackend backend;
    backend.SetScreen(1000, 800);
    DialogBackend *previous = SetDialogBackend(&backend);
    auto top = MakeHostWindow(0, 0, 600, 400);
    auto owner = MakeHostWindow(100, 100, 200, 100, top.get());
    VxWindow dialog;
    dialog.className = kDialogClass;
    dialog.w = 100;
    dialog.h = 60;
    struct Case {
        VxWindow *parent;
        bool minimised;
        int x, y;
    };
    const Case cases[] = {
        {owner.get(), false, 150, 120},  // the parent, not the top-level window
        {owner.get(), true, 450, 370},   // top-level window minimised: the screen
        {top.get(), false, 250, 170},
        {top.get(), true, 450, 370},
        {nullptr, false, 450, 370},
    };
    for (const Case &k : cases) {
        dialog.parent = k.parent;
        // Only the top-level window is ever minimised, so the second case shows that the check
        // climbs past the direct parent. The screen then gives x = (1000 - 100) / 2 = 450.
        top->minimised = k.minimised;
        CenterDialog(&dialog);
        EXPECT_EQ(dialog.x, k.x);
        EXPECT_EQ(dialog.y, k.y);
        EXPECT_EQ(dialog.w, 100);  // the size stays
        EXPECT_EQ(dialog.h, 60);
    }
    SetDialogBackend(previous);
}

}  // namespace
