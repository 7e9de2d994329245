// The framework's exception classes. Like the framework, the layer throws them
// by pointer (throw new CFileException(...)); whoever catches one calls Delete().
#pragma once

#include "mfc/windef.h"

class CException {
public:
    virtual ~CException() = default;

    // Copies the message into buffer (at most maxLength bytes, the terminating
    // zero included, cut on a character boundary); FALSE when there is none.
    virtual BOOL GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const;

    // Shows the message in an application message box; returns the box's result.
    virtual int ReportError(UINT type = MB_OK, UINT messageId = 0) const;

    void Delete() { delete this; }
};

// Out of memory: reported as "記憶體不足." in a system-modal box.
class CMemoryException : public CException {
public:
    BOOL GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const override;
};

// Copies text into buffer as GetErrorMessage does: at most maxLength - 1 bytes,
// never splitting a UTF-8 character, always terminated.
void AfxCopyMessage(const char* text, LPTSTR buffer, UINT maxLength);
