// A backup frame made by the real template, with a view that records what the
// frame sends it, and an application object that records message boxes.
#pragma once

#include "backup/frame/BackupMessages.h"
#include "backup/frame/MainFrame.h"
#include "backup/settings/ProgramState.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

struct ViewCall {
    UINT message;
    int diskPresent;   // DiskPresent when the view got the message
    bool frameVisible; // whether the frame was visible then
    DeviceChangeRecord record;
};

class CRecordingView : public CView {
    DECLARE_DYNCREATE(CRecordingView)

public:
    static std::vector<ViewCall> calls;
    // Called while the view is made, inside the frame's creation, with the frame.
    static std::function<void(HWND)> duringCreation;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    LRESULT OnRemoved(WPARAM, LPARAM);
    LRESULT OnArrived(WPARAM, LPARAM);
    LRESULT OnPressed(WPARAM, LPARAM);
    LRESULT OnDeviceChanged(WPARAM wParam, LPARAM lParam);
    void Record(UINT message, const DeviceChangeRecord& record);
    DECLARE_MESSAGE_MAP()
};

class CRecordingDoc : public CDocument {
    DECLARE_DYNCREATE(CRecordingDoc)
};

class CTestApp : public CWinApp {
public:
    std::vector<std::wstring> boxes;
    int DoMessageBox(LPCTSTR prompt, UINT, UINT) override {
        boxes.push_back(prompt);
        return IDOK;
    }
};

CTestApp& TestApp();

// A top-level window of the given class and title that records the messages it gets.
class RecordingWindow {
public:
    RecordingWindow(const wchar_t* className, const wchar_t* title);
    ~RecordingWindow();
    HWND hwnd() const { return m_hwnd; }
    std::vector<UINT> messages;
    // Called for every message, before it is recorded.
    void (*onMessage)(UINT message) = nullptr;

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND m_hwnd = nullptr;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Sends a button message of the given bytes.
    LRESULT SendButton(const void* data, DWORD size);
    LRESULT SendButton(const char* magic, BYTE disk, BYTE state);
    std::vector<UINT> ViewMessages() const;

    CSingleDocTemplate* m_template = nullptr;
    CMainFrame* m_frame = nullptr;
    HWND m_hwnd = nullptr;
};
