// Controls, commands and control colours of the application frame: command
// entries by id and notification code, the control-colour entry for controls
// of any class, controls of the system's classes, dialogs that cannot be made.
#include "platform/afx/Afx.h"
#include "platform/afx/AfxProgressCtrl.h"
#include "platform/afx/AfxTreeCtrl.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Sends command and colour messages to a hidden parent window and compares the handlers that ran
// with tables of expected calls; further tests make real system controls and check that they keep
// their own behaviour. The parent's handlers write to g_calls, which the fixture clears before it
// makes the parent and the table loops clear again before each case. Controls are locals of a
// test, so they are destroyed before the parent, which is a member of the fixture.
std::vector<std::string> g_calls;

class CCommandWnd : public CWnd {
public:
    BOOL Make() {
        return CreateEx(0, nullptr, L"commands", WS_OVERLAPPED, 0, 0, 200, 200, nullptr, nullptr,
                        nullptr);
    }
    // Both fields are filled inside OnCtlColor, because the control object passed there need not
    // outlive the call when the control has no object of its own.
    int colourId = 0;
    bool colourWindowAlive = false;

protected:
    void OnClicked() { g_calls.push_back("clicked 100"); }
    void OnSelChange() { g_calls.push_back("selchange 101"); }
    // The text colour and the black brush are easy to tell from the defaults, so the test can see
    // that both the handler's change to the DC and its return value reach the sender.
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
        colourId = control->GetDlgCtrlID();
        colourWindowAlive = IsWindow(control->m_hWnd) != FALSE;
        g_calls.push_back("colour " + std::to_string(kind));
        dc->SetTextColor(RGB(1, 2, 3));
        return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CCommandWnd, CWnd)
ON_COMMAND(100, OnClicked)
ON_CBN_SELCHANGE(101, OnSelChange)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

// A static that counts its creation and paints and leaves the rest to the control.
class CCountingStatic : public CStatic {
public:
    int creates = 0;
    int paints = 0;

protected:
    // Default hands the current message on to the system control. Its result is returned because
    // -1 from WM_CREATE would stop the creation.
    int OnCreate(LPCREATESTRUCT) {
        ++creates;
        return static_cast<int>(Default());
    }
    void OnPaint() {
        ++paints;
        // The system control does the painting and validates the window; without this call the
        // area would stay invalid.
        Default();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CCountingStatic, CStatic)
ON_WM_CREATE()
ON_WM_PAINT()
END_MESSAGE_MAP()

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

class AfxControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without a parent window.
        ASSERT_TRUE(m_parent.Make());
    }
    CCommandWnd m_parent;
};

} // namespace

TEST_F(AfxControlsTest, CommandEntriesMatchTheIdAndTheNotificationCode) {
    CStatic control;
    ASSERT_TRUE(control.Create(L"", WS_CHILD, {0, 0, 10, 10}, &m_parent, 100));
    // In WM_COMMAND, lParam is the control's handle, or 0 when the command comes from a menu or an
    // accelerator.
    const LPARAM fromControl = reinterpret_cast<LPARAM>(control.m_hWnd);
    // The high word is a notification code only for controls. An accelerator's 1 is the same
    // number as CBN_SELCHANGE, yet the entry for id 100 must still run. The entry for id 101 wants
    // exactly CBN_SELCHANGE, so code 0 does not reach it.
    struct Case {
        WORD id;
        WORD code;
        LPARAM sender;
        std::vector<std::string> calls;
    } cases[] = {
        {100, BN_CLICKED, fromControl, {"clicked 100"}},
        {100, BN_DOUBLECLICKED, fromControl, {}},
        {100, 0, 0, {"clicked 100"}}, // a menu's command
        {100, 1, 0, {"clicked 100"}}, // an accelerator's
        {101, CBN_SELCHANGE, fromControl, {"selchange 101"}},
        {101, CBN_DROPDOWN, fromControl, {}},
        {101, 0, 0, {}},
        {102, CBN_SELCHANGE, fromControl, {}},
    };
    for (const Case& c : cases) {
        // Id 100 with BN_DOUBLECLICKED, which is 5, shows up as 10005 in a failure message.
        SCOPED_TRACE(c.id * 100 + c.code);
        g_calls.clear();
        m_parent.SendMessage(WM_COMMAND, MAKEWPARAM(c.id, c.code), c.sender);
        EXPECT_EQ(g_calls, c.calls);
    }
}

TEST_F(AfxControlsTest, ControlColoursReachOneEntryForControlsOfEveryClass) {
    // A control of the system's class, without an object of the frame.
    HWND plain = CreateWindowW(L"STATIC", L"plain", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, m_parent,
                               reinterpret_cast<HMENU>(7), GetModuleHandleW(nullptr), nullptr);
    CStatic own;
    ASSERT_TRUE(own.Create(L"own", WS_CHILD | WS_VISIBLE, {0, 30, 50, 50}, &m_parent, 8));
    // The kind follows from the message and not from the control's class, so the list box and edit
    // messages can be sent for statics. WM_CTLCOLOREDIT, for instance, lies 1 above
    // WM_CTLCOLORMSGBOX, and CTLCOLOR_EDIT is 1.
    struct Case {
        HWND control;
        UINT message;
        int id;
        UINT kind;
    } cases[] = {{plain, WM_CTLCOLORSTATIC, 7, CTLCOLOR_STATIC},
                 {own, WM_CTLCOLORSTATIC, 8, CTLCOLOR_STATIC},
                 {plain, WM_CTLCOLORLISTBOX, 7, CTLCOLOR_LISTBOX},
                 {own, WM_CTLCOLOREDIT, 8, CTLCOLOR_EDIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        g_calls.clear();
        // A new memory DC has black text, so RGB(1, 2, 3) can only come from the handler.
        HDC dc = CreateCompatibleDC(nullptr);
        LRESULT brush = m_parent.SendMessage(c.message, reinterpret_cast<WPARAM>(dc),
                                             reinterpret_cast<LPARAM>(c.control));
        EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH)));
        EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
        EXPECT_EQ(m_parent.colourId, c.id);
        EXPECT_TRUE(m_parent.colourWindowAlive);
        EXPECT_EQ(g_calls, std::vector<std::string>{"colour " + std::to_string(c.kind)});
        DeleteDC(dc);
    }
    // The stand-in for the plain control left it alone.
    EXPECT_TRUE(IsWindow(plain));
}

TEST_F(AfxControlsTest, ControlsBearTheSystemClassNamesAndGoThroughTheFrameFirst) {
    // Accessibility tools know a control by its class name.
    CStatic label;
    CButton button;
    CComboBox combo;
    CListBox list;
    CProgressCtrl progress;
    CTreeCtrl tree;
    const RECT rect = {0, 0, 80, 60};
    ASSERT_TRUE(label.Create(L"", WS_CHILD, rect, &m_parent, 20));
    ASSERT_TRUE(button.Create(L"", WS_CHILD, rect, &m_parent, 21));
    ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWNLIST, rect, &m_parent, 22));
    ASSERT_TRUE(list.Create(WS_CHILD, rect, &m_parent, 23));
    ASSERT_TRUE(progress.Create(WS_CHILD, rect, &m_parent, 24));
    ASSERT_TRUE(tree.Create(WS_CHILD, rect, &m_parent, 25));
    struct Case {
        CWnd* control;
        const wchar_t* className;
    } cases[] = {{&label, L"Static"}, {&button, L"Button"},         {&combo, L"ComboBox"},
                 {&list, L"ListBox"}, {&progress, PROGRESS_CLASSW}, {&tree, WC_TREEVIEWW}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(ClassOf(*c.control), c.className);
        EXPECT_EQ(CWnd::FromHandlePermanent(*c.control), c.control);
        // The system's own procedure would stand here if the control were not subclassed; messages
        // would then pass the message maps by.
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(*c.control, GWLP_WNDPROC)),
                  AfxWndProc);
    }
}

TEST_F(AfxControlsTest, ControlsOfTheFrameKeepTheSystemControlsBehaviour) {
    CCountingStatic label;
    ASSERT_TRUE(label.Create(L"text", WS_CHILD | WS_VISIBLE, {0, 0, 80, 20}, &m_parent, 9));
    EXPECT_EQ(CWnd::FromHandlePermanent(label), &label);
    EXPECT_EQ(label.creates, 1); // the map sees the control's creation too
    label.SetWindowText(L"changed");
    wchar_t text[16] = {};
    GetWindowTextW(label, text, 16);
    EXPECT_STREQ(text, L"changed");
    // The parent is never shown, so the system sends no paint of its own and the count is exactly
    // 1.
    label.SendMessage(WM_PAINT);
    EXPECT_EQ(label.paints, 1);

    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWNLIST, {0, 30, 80, 120}, &m_parent, 10));
    // Without CBS_SORT the strings keep the order in which they were added, and index 1 is the
    // second one, "a".
    combo.AddString(L"b");
    combo.AddString(L"a");
    EXPECT_EQ(combo.GetCount(), 2);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetCurSel(), 1);

    CListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD, {0, 130, 80, 200}, &m_parent, 11));
    list.AddString(L"line");
    EXPECT_EQ(list.GetCount(), 1);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(AfxControlsTest, ADialogWithoutItsTemplateIsNotMade) {
    CDialog dialog;
    EXPECT_FALSE(dialog.Create(4711));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    // The next window made afterwards is not taken for a dialog.
    CStatic next;
    // If the failed Create had left the dialog waiting for a window handle, this creation would
    // attach the static's window to it. Hence both objects are checked afterwards.
    ASSERT_TRUE(next.Create(L"", WS_CHILD, {0, 0, 10, 10}, &m_parent, 12));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(next), &next);
}
