/*
 * Creates hidden windows whose messages go to a bound method, and checks what kind of window
 * results, that a sent message gets the method's result back, and that freeing the window ends
 * delivery. The window keeps delivering to its Receiver until it is deallocated, so the tests free
 * it while the Receiver still exists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/vcl/MessageWindow.h"

namespace {

// Answers WM_USER itself and hands everything else to the default procedure.
struct Receiver : vcl::TObject {
    HWND window = nullptr;
    std::vector<UINT> seen;
    void WndProc(vcl::TMessage& message) {
        seen.push_back(message.Msg);
        if (message.Msg == WM_USER)
            message.Result = static_cast<LRESULT>(message.WParam + message.LParam);
        else
            vcl::DefaultWindowProc(window, message);
    }
};

TEST(MessageWindow, HiddenTopLevelAnsiWindow) {
    Receiver receiver;
    receiver.window = vcl::AllocateHWnd(vcl::TWndMethod(&receiver, &Receiver::WndProc));
    ASSERT_NE(receiver.window, nullptr);
    EXPECT_FALSE(IsWindowVisible(receiver.window));
    EXPECT_FALSE(IsWindowUnicode(receiver.window));
    EXPECT_EQ(GetParent(receiver.window), nullptr);
    // A message-only window would have a different parent here, and would miss broadcasts such as
    // the log-off query.
    EXPECT_EQ(GetAncestor(receiver.window, GA_PARENT), GetDesktopWindow());
    vcl::DeallocateHWnd(receiver.window);
}

TEST(MessageWindow, MessagesReachTheMethodAndTheDefaultAnswer) {
    Receiver receiver;
    receiver.window = vcl::AllocateHWnd(vcl::TWndMethod(&receiver, &Receiver::WndProc));
    ASSERT_NE(receiver.window, nullptr);
    EXPECT_EQ(SendMessageA(receiver.window, WM_USER, 40, 2), 42);
    // Log-off is not refused: the default procedure agrees to end the session.
    EXPECT_NE(SendMessageA(receiver.window, WM_QUERYENDSESSION, 0, 0), 0);
    // The exact list also shows that nothing sent while the window was being created reached the
    // method.
    EXPECT_EQ(receiver.seen, (std::vector<UINT>{WM_USER, WM_QUERYENDSESSION}));

    HWND window = receiver.window;
    vcl::DeallocateHWnd(window);
    EXPECT_FALSE(IsWindow(window));
    // The Receiver outlives its window, so a late delivery would show up as a higher count.
    const size_t before = receiver.seen.size();
    SendMessageA(window, WM_USER, 1, 1);
    EXPECT_EQ(receiver.seen.size(), before);
}

TEST(MessageWindow, RefusesEmptyMethodAndForeignWindows) {
    // Without a method there is nothing to deliver to, so no window is made.
    EXPECT_EQ(vcl::AllocateHWnd(vcl::TWndMethod()), nullptr);
    vcl::DeallocateHWnd(nullptr);
    // A window of another class is left alone.
    HWND other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    vcl::DeallocateHWnd(other);
    EXPECT_TRUE(IsWindow(other));
    DestroyWindow(other);
}

} // namespace
