/*
 * Copies error messages into bounded caller buffers, with the base exception giving an empty text
 * and FALSE.
 */
#include "mfc/afxexcept.h"

#include <cstring>

void AfxCopyMessage(const char* text, LPTSTR buffer, UINT maxLength)
{
    // A zero maxLength must leave here, as the unsigned maxLength - 1 below would wrap to a huge
    // limit.
    if (!buffer || maxLength == 0)
        return;
    std::size_t length = std::strlen(text);
    if (length > maxLength - 1) {
        // With maxLength 6 and two 3-byte characters, length goes from 5 back to 3, keeping the
        // first whole.
        length = maxLength - 1;
        // Step back over continuation bytes so that no character is cut in half.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    AfxCopyMessage("", buffer, maxLength);
    return FALSE;
}

BOOL CMemoryException::GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    AfxCopyMessage("記憶體不足.", buffer, maxLength);
    return TRUE;
}
