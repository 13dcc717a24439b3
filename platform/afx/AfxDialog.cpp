#include "platform/afx/AfxDialog.h"

namespace {

thread_local CDialog* t_creatingDialog = nullptr;
thread_local HHOOK t_hook = nullptr;

} // namespace

INT_PTR CALLBACK CDialog::DialogProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG; // the default focus
}

// The dialog window is the first window made while the hook is in place.
LRESULT CALLBACK CDialog::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && t_creatingDialog) {
        CDialog* dialog = t_creatingDialog;
        t_creatingDialog = nullptr;
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        dialog->Attach(hWnd);
        dialog->m_dialogProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    }
    return CallNextHookEx(t_hook, code, wParam, lParam);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_hWnd)
        return FALSE;
    t_creatingDialog = this;
    t_hook = SetWindowsHookEx(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
    HWND hWnd = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(templateId),
                                  parent ? parent->m_hWnd : nullptr, DialogProc, 0);
    UnhookWindowsHookEx(t_hook);
    t_hook = nullptr;
    t_creatingDialog = nullptr;
    if (!hWnd && m_hWnd)
        Detach(); // the window is already gone
    return hWnd != nullptr;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_dialogProc)
        return CallWindowProc(m_dialogProc, m_hWnd, message, wParam, lParam);
    return CWnd::DefWindowProc(message, wParam, lParam);
}
