/*
 * Wraps a common-control tree view and an image list in typed calls. CTreeCtrl::Create goes
 * through the base CreateEx, which calls PreCreateWindow to register the class and then ties the
 * new window to the object. Item data, state and text are not cached here: a TVITEM is filled in
 * and sent to the control. CImageList owns its handle and destroys it when it is filled again or
 * goes away.
 */
#include "platform/afx/AfxTreeCtrl.h"

CImageList::~CImageList() {
    DeleteImageList();
}

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask) {
    // The old list goes first, so a failed load leaves the object empty rather than with its
    // former images.
    DeleteImageList();
    m_hImageList = ImageList_LoadImage(GetModuleHandle(nullptr), MAKEINTRESOURCE(bitmapId), cx,
                                       grow, mask, IMAGE_BITMAP, LR_CREATEDIBSECTION);
    return m_hImageList != nullptr;
}

int CImageList::Add(UINT bitmapId, COLORREF mask) {
    if (!m_hImageList)
        return -1;
    HBITMAP bitmap = LoadBitmap(GetModuleHandle(nullptr), MAKEINTRESOURCE(bitmapId));
    if (!bitmap)
        return -1;
    int index = ImageList_AddMasked(m_hImageList, bitmap, mask);
    // The list has copied the pixels, so the loaded bitmap is ours to delete whether or not the
    // add succeeded.
    DeleteObject(bitmap);
    return index;
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList)
        return FALSE;
    ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return TRUE;
}

BOOL CTreeCtrl::PreCreateWindow(CREATESTRUCT& cs) {
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&init);
    cs.lpszClass = WC_TREEVIEW;
    return TRUE;
}

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, WC_TREEVIEW, TEXT(""), style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr);
}

BOOL CTreeCtrl::ModifyStyle(DWORD remove, DWORD add) {
    DWORD style = static_cast<DWORD>(GetWindowLong(m_hWnd, GWL_STYLE));
    // Bits in both masks end up set, because add is applied after remove.
    DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
    return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEM tv = {};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = item;
    // Zero stands for a null item, a failed query and a stored value of zero alike.
    return item && GetItem(tv) ? static_cast<DWORD_PTR>(tv.lParam) : 0;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
    TVITEM tv = {};
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = item;
    tv.state = state;
    // Only the bits in mask change; the item's other state bits stay as they are.
    tv.stateMask = mask;
    return SetItem(tv);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
    TCHAR text[MAX_PATH] = {};
    TVITEM tv = {};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_PATH;
    return GetItem(tv) ? CString(text) : CString();
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    TVITEM tv = {};
    tv.mask = TVIF_CHILDREN | TVIF_HANDLE;
    tv.hItem = item;
    return GetItem(tv) && tv.cChildren != 0;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
    *reinterpret_cast<HTREEITEM*>(rect) = item;
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
}

HTREEITEM CTreeCtrl::HitTest(POINT point, UINT* flags) const {
    TVHITTESTINFO info = {};
    info.pt = point;
    HTREEITEM item = TreeView_HitTest(m_hWnd, &info);
    if (flags)
        *flags = info.flags;
    return item;
}
