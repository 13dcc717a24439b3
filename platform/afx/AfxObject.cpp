/*
 * Finds message handlers and runs commands: the tables are searched from the most derived class
 * down to this root map, whose null base pointer ends the chain.
 */
#include "platform/afx/AfxObject.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, AfxSig_end, AfxHandler()}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nSig != AfxSig_end; ++entry) {
            if (entry->nMessage == message && entry->nID == id)
                return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code) {
    // The notification code goes into the high word: id 0xE103 with code 1 looks for 0x0001E103.
    const AFX_MSGMAP_ENTRY* entry =
        FindMessageEntry(WM_COMMAND, static_cast<UINT>(MAKELONG(id, code)));
    // The call below reads pfn.none, the union member that AfxSig_cmd entries fill.
    if (!entry || entry->nSig != AfxSig_cmd)
        return FALSE;
    (this->*entry->pfn.none)();
    return TRUE;
}
