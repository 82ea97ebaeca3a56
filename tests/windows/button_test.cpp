// tests/windows/button_test.cpp - the windows' buttons take a click that the
// button was let go of before the button looked: inside the button it
// closes the window as a whole click does, outside or on a disabled button
// it does nothing.
#include <gtest/gtest.h>
#include <allegro.h>
#include "windows/pacing.h"

namespace {

int stub_x, stub_y, stub_b;
int pointer_x(void) { return stub_x; }
int pointer_y(void) { return stub_y; }
int pointer_b(void) { return stub_b; }

class WindowButton : public ::testing::Test {
protected:
    int (*saved_x)(void), (*saved_y)(void), (*saved_b)(void);
    void SetUp() override
    {
        saved_x = gui_mouse_x;
        saved_y = gui_mouse_y;
        saved_b = gui_mouse_b;
        gui_mouse_x = pointer_x;
        gui_mouse_y = pointer_y;
        gui_mouse_b = pointer_b;
    }
    void TearDown() override
    {
        gui_mouse_x = saved_x;
        gui_mouse_y = saved_y;
        gui_mouse_b = saved_b;
    }
};

TEST_F(WindowButton, AClickLetGoBeforeTheButtonLookedActsWhereThePointerIs)
{
    static char label[] = "OK";
    static const struct {
        int x, y, flags, want;
    } cases[] = {
        { 325, 320, D_EXIT, D_CLOSE },              // on the button
        { 295, 310, D_EXIT, D_CLOSE },              // its top-left pixel
        { 354, 329, D_EXIT, D_CLOSE },              // its bottom-right pixel
        { 355, 320, D_EXIT, D_O_K },                // just right of it
        { 325, 330, D_EXIT, D_O_K },                // just below it
        { 600, 300, D_EXIT, D_O_K },                // dragged away before letting go
        { 325, 320, D_EXIT | D_DISABLED, D_O_K },   // a disabled button
    };
    for (const auto &k : cases) {
        DIALOG d = { window_button_proc, 295, 310, 60, 20, 0, 0, 0, k.flags, 0, 0, label, NULL, NULL };
        stub_x = k.x;
        stub_y = k.y;
        stub_b = 0;
        EXPECT_EQ(window_button_proc(MSG_CLICK, &d, 0), k.want) << "pointer at " << k.x << ", " << k.y;
        EXPECT_FALSE(d.flags & D_SELECTED);
    }
}

}  // namespace
