// Helpers of the tree tests: an application that records message boxes, a
// folder tree made on drive C: for the test, and a hidden window holding a
// real shell tree.
#pragma once

#include "tests/support/TimeScale.h"

#include "backup/tree/BrowserTree.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

class CTreeTestApp : public CWinApp {
public:
    std::vector<std::wstring> boxes;
    int DoMessageBox(LPCTSTR prompt, UINT, UINT) override {
        boxes.push_back(prompt);
        return IDOK;
    }
};
CTreeTestApp& TestApp();

// A fresh folder C:\vexo-tree-<process>-<n>, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const CString& Path() const { return m_path; }
    CString At(LPCWSTR relative) const { return m_path + L"\\" + relative; }
    // Creates a folder (with its parents) or a file below the scratch folder.
    CString Folder(LPCWSTR relative) const;
    CString File(LPCWSTR relative, DWORD attributes = FILE_ATTRIBUTE_NORMAL) const;

private:
    CString m_path;
};
// Handles the thread's messages (sent and posted) for the given time.
void PumpFor(DWORD milliseconds);
template <typename Condition> bool PumpUntil(Condition condition, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= vexotest::Scaled(timeoutMs))
            return false;
        PumpFor(50);
    }
    return true;
}

// A hidden top-level window with a shell tree built by InitShellTree; the
// selection starts empty and is saved to a file of the test's own.
class TreeWindow {
public:
    explicit TreeWindow(const CString& iniPath);
    ~TreeWindow();
    CBrowserTree& tree() { return *m_tree; }
    CWnd& parent() { return m_parent; }

    // The item of the path, expanding the items on the way; null when not shown.
    HTREEITEM Find(const CString& path);
    HTREEITEM Child(HTREEITEM parent, const CString& path);
    CString PathOf(HTREEITEM item) { return m_tree->GetItemRecord(item)->Path; }
    int State(const CString& path) { return m_tree->GetStateImage(Find(path)); }
    std::vector<CString> ChildPaths(HTREEITEM parent);
    // Clicks with the mouse on the item's check box or on its label.
    void ClickBox(HTREEITEM item);
    void ClickLabel(HTREEITEM item);
    // Clicks the item's expand button, opening or closing it as a user does.
    void ClickButton(HTREEITEM item);
    // The NM_CLICK that a click on the item's box makes, sent to the parent; its result.
    LRESULT NotifyClick(HTREEITEM item);
    // Destroys the window (the tree saves its selection); the tree object stays.
    void Destroy();

private:
    POINT BoxPoint(HTREEITEM item, UINT part = TVHT_ONITEMSTATEICON);
    void ClickAt(POINT client);

    CWnd m_parent;
    CBrowserTree* m_tree;
};

// The sources that the worker's own run of the tree's list copies to the
// target drive (by default one that holds none of them), on a file layer that
// only records the copies.
std::set<std::wstring> BackupCopies(CBrowserTree& tree, const wchar_t* target = L"Q:\\");

std::vector<CString> List(std::initializer_list<const wchar_t*> paths);

// The folder on drive C: that ctest makes before the suite: holder, which
// holds only link, a link to the folder target, which holds file.txt.
CString LinkFixture();
