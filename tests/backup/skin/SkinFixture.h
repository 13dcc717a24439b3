// The backup program's real frame holding a stand-in backup window that places
// the skinned controls as the backup window does, in a program folder whose
// "Pic" folder the test fills with pictures of its own.
#pragma once

#include "backup/skin/CaptionBar.h"
#include "backup/skin/GroupBoxes.h"
#include "backup/frame/MainFrame.h"
#include "tests/backup/integration/support/ProgramRunner.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

// Colour of the plain picture that the fixture writes for each file.
struct PictureFile {
    const wchar_t* name;
    COLORREF colour;
};
extern const PictureFile kPictureFiles[7];
COLORREF PictureColour(const wchar_t* name);

// Writes a 24-bit bitmap file of one colour, or with the colour of each pixel.
void WritePicture(const CString& path, int width, int height, COLORREF colour);
using vexotest::WritePicture;
// The colour of the middle pixel of a bitmap, or CLR_INVALID.
COLORREF MiddlePixel(HBITMAP bitmap);
SIZE BitmapSize(HBITMAP bitmap);

class CSkinHostView : public CView {
    DECLARE_DYNCREATE(CSkinHostView)

public:
    static CSkinHostView* last;
    CHeadPic banner;
    CHeadPic2 logo;
    CTitleStatic caption;
    LangGroupBox languageGroup;
    BackupDiskGroupBox targetGroup;
    TestGroupBox statusGroup;
    // Language-combo texts seen by each WM_LANGUAGE_CHANGED.
    std::vector<std::wstring> languageChanges;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnLanguageChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};

class CSkinDoc : public CDocument {
    DECLARE_DYNCREATE(CSkinDoc)
};

// Records message boxes; with realBoxes it shows them too.
class CSkinTestApp : public CWinApp {
public:
    CSkinTestApp() { m_strAppName = L"SkinTest"; }
    std::vector<std::wstring> boxes;
    bool realBoxes = false;
    int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId) override {
        boxes.push_back(prompt);
        return realBoxes ? CWinApp::DoMessageBox(prompt, type, helpId) : IDOK;
    }
};
CSkinTestApp& TestApp();

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the frame and its window; pictures removed before are missing.
    void CreateWindows();
    void RemovePicture(const wchar_t* name);
    // Presses and releases the left button on a window, then handles what was posted.
    static void Click(HWND window, int x = 2, int y = 2);
    static void Pump();

    CString m_folder;
    CSingleDocTemplate* m_template = nullptr;
    CMainFrame* m_frame = nullptr;
    CSkinHostView* m_view = nullptr;
};
