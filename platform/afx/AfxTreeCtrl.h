// Tree-view control and image list of the application frame. The tree is a
// common-control tree view subclassed when it is made: its messages go through
// the message map first, then to the tree view's own procedure.
#pragma once

#include "platform/afx/AfxWnd.h"

#include <commctrl.h>

class CImageList {
public:
    HIMAGELIST m_hImageList = nullptr;

    CImageList() = default;
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    operator HIMAGELIST() const { return m_hImageList; }
    // A list made from a bitmap resource of the running module, cut into images cx wide.
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
    // Adds a bitmap resource of the running module; the index of its first image or -1.
    int Add(UINT bitmapId, COLORREF mask);
    BOOL DeleteImageList();
};

class CTreeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    BOOL ModifyStyle(DWORD remove, DWORD add);
    HIMAGELIST SetImageList(HIMAGELIST list, int which) {
        return TreeView_SetImageList(m_hWnd, list, which);
    }
    HIMAGELIST GetImageList(int which) const { return TreeView_GetImageList(m_hWnd, which); }

    HTREEITEM InsertItem(const TVINSERTSTRUCT& insert) {
        return reinterpret_cast<HTREEITEM>(
            ::SendMessage(m_hWnd, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
    }
    BOOL DeleteAllItems() { return TreeView_DeleteAllItems(m_hWnd); }
    BOOL DeleteItem(HTREEITEM item) { return TreeView_DeleteItem(m_hWnd, item); }
    BOOL GetItem(TVITEM& item) const {
        return static_cast<BOOL>(
            ::SendMessage(m_hWnd, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    }
    BOOL SetItem(const TVITEM& item) {
        return static_cast<BOOL>(
            ::SendMessage(m_hWnd, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    }
    DWORD_PTR GetItemData(HTREEITEM item) const;
    UINT GetItemState(HTREEITEM item, UINT mask) const {
        return TreeView_GetItemState(m_hWnd, item, mask);
    }
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    CString GetItemText(HTREEITEM item) const;
    BOOL ItemHasChildren(HTREEITEM item) const;

    HTREEITEM GetRootItem() const { return TreeView_GetRoot(m_hWnd); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return TreeView_GetParent(m_hWnd, item); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return TreeView_GetChild(m_hWnd, item); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const {
        return TreeView_GetNextSibling(m_hWnd, item);
    }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const {
        return TreeView_GetPrevSibling(m_hWnd, item);
    }
    HTREEITEM GetSelectedItem() const { return TreeView_GetSelection(m_hWnd); }
    BOOL SelectItem(HTREEITEM item) { return TreeView_Select(m_hWnd, item, TVGN_CARET); }
    BOOL Expand(HTREEITEM item, UINT code) { return TreeView_Expand(m_hWnd, item, code); }
    BOOL EnsureVisible(HTREEITEM item) { return TreeView_EnsureVisible(m_hWnd, item); }
    BOOL GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const;
    HTREEITEM HitTest(POINT point, UINT* flags) const;
    BOOL SortChildrenCB(TVSORTCB* sort) { return TreeView_SortChildrenCB(m_hWnd, sort, FALSE); }
};
