// The first dialog: leaving the wizard there changes nothing and looks for
// nothing.
#include "scenario.h"

namespace {

enum class Leave { CancelButton, EscKey };

class Welcome : public Scenario, public testing::WithParamInterface<Leave> {};

TEST_P(Welcome, LeavingEndsAtOnceWithoutLookingForTheFolder)
{
    Start();
    HWND welcome = Expect(CAPTION_WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    if (GetParam() == Leave::CancelButton)
        Click(welcome, IDCANCEL);
    else
        PressKey(welcome, VK_ESCAPE);
    ExpectExit(1602);
    EXPECT_EQ(ReadFolder(product), installed);
    // The folder lookup creates the product key when it is missing: it
    // never ran.
    EXPECT_FALSE(ProductKeyExists());
}

INSTANTIATE_TEST_SUITE_P(Leave, Welcome, testing::Values(Leave::CancelButton, Leave::EscKey),
                         [](const testing::TestParamInfo<Leave>& info) {
                             return info.param == Leave::CancelButton ? "Cancel" : "Esc";
                         });

} // namespace
