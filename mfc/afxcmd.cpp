/*
 * Walks a chain of message maps from the object's own class down to CCmdTarget, whose empty table
 * and null base end it, and runs the handler that matches a command's id and code.
 */
#include "mfc/afxmsg.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id)
{
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nMessage != 0; ++entry)
            if (entry->nMessage == message && (message != WM_COMMAND || (entry->nCode == code && entry->nID == id)))
                return entry;
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code)
{
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), WM_COMMAND, UINT(code), id);
    if (!entry)
        return FALSE;
    // The handler's result is dropped, so TRUE means only that an entry matched.
    entry->pfn(this, MAKEWPARAM(WORD(id), WORD(code)), 0);
    return TRUE;
}
