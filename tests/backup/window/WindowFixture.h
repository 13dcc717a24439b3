// The backup window made by the program's template in its real frame, on a
// simulated disk driver whose volumes the test chooses, with a stand-in for
// the shell's notification area, settings files of the test's own and an
// application object that records message boxes.
#pragma once

#include "tests/support/TimeScale.h"

#include "backup/frame/MainFrame.h"
#include "backup/settings/ProgramState.h"
#include "backup/window/VazarurView.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimMachine.h"
#include "sim/SimPlainDevice.h"
#include "sim/SimVexoDevi.h"
#include "tests/backup/integration/support/ProgramRunner.h"

using vexotest::WritePicture;

class CWindowTestApp : public CWinApp {
public:
    std::vector<std::wstring> boxes;
    // Runs once, while the next box is open.
    std::function<void()> onBox;
    int DoMessageBox(LPCTSTR prompt, UINT, UINT) override {
        boxes.push_back(prompt);
        if (auto hook = std::move(onBox)) {
            onBox = nullptr;
            hook();
        }
        return IDOK;
    }
};
CWindowTestApp& TestApp();

class CWindowDoc : public CDocument {
    DECLARE_DYNCREATE(CWindowDoc)
};

// What the shell was asked for one notification icon.
struct IconRequest {
    DWORD operation; // NIM_ADD, NIM_DELETE
    HWND window;
    UINT callback;
    std::wstring tip;
    DWORD ticks; // the simulated clock then
};

// A window of the notification area's class: Windows' shell hands each icon
// request to it.
class FakeTray {
public:
    FakeTray();
    ~FakeTray();
    std::vector<IconRequest> requests;

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND m_hwnd = nullptr;
};

// A top-level window titled like the monitor; it records WM_CLOSE.
class FakeMonitor {
public:
    FakeMonitor();
    ~FakeMonitor();
    int closes = 0;
    // Called at each WM_CLOSE.
    std::function<void()> onClose;

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND m_hwnd = nullptr;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the frame and the backup window (hidden, as at start).
    void CreateWindows();
    // A volume that the driver answers for: its disk number and bus type
    // (again for a letter that has one: its new answers).
    void AddVolume(char letter, DWORD disk, DWORD bus);
    // The button message from the monitor.
    void SendButton(BYTE disk, BYTE state);
    static void SendButtonTo(HWND frame, BYTE disk, BYTE state);
    // Handles waiting messages as the program's loop does.
    static void Pump();
    // Pumps until the condition holds or the time is up.
    template <typename Condition> static bool PumpUntil(Condition condition, DWORD ms = 10000) {
        DWORD start = GetTickCount();
        while (!condition()) {
            if (GetTickCount() - start > vexotest::Scaled(ms))
                return false;
            Pump();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return true;
    }
    std::vector<std::wstring> LogLines() const;
    std::vector<std::wstring> TargetItems() const;
    std::wstring Text(UINT id) const;
    HWND Control(UINT id) const;
    std::vector<std::wstring>& Boxes() { return TestApp().boxes; }
    bool FrameVisible() const { return IsWindowVisible(m_frame->m_hWnd) != FALSE; }

    vexo::sim::SimMachine machine;
    vexo::sim::SimVexoDevi driver{machine};
    std::map<char, std::unique_ptr<vexo::sim::SimPlainDevice>> volumes;
    FakeTray tray;
    CString m_folder; // the test's settings files
    CSingleDocTemplate* m_template = nullptr;
    CMainFrame* m_frame = nullptr;
    CVazarurView* m_view = nullptr;
};
