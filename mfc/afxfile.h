// The framework's file: a file opened by name and read in pieces, and the
// record of why a file operation failed.
#pragma once

#include "mfc/afxexcept.h"
#include "mfc/afxstr.h"
#include "mfc/windef.h"

// Why a file operation failed: the cause's class, the system's error code (an
// errno value) and the file's name, when the failing call knew it.
class CFileException : public CException {
public:
    enum {
        none,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr);

    // The cause's text with %1 replaced by the file name ("未命名檔案" when
    // there is none), cut to maxLength - 1 bytes on a character boundary.
    BOOL GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const override;

    // The cause an errno value belongs to.
    static int OsErrorToException(LONG osError);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };

    static constexpr int hFileNull = -1;

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // Opens an existing regular file for reading; FALSE with error filled in on
    // failure. Files are only read here: a write mode fails (generic, EINVAL).
    // shareCompat and shareExclusive take an exclusive advisory lock (flock),
    // shareDenyWrite a shared one, shareDenyNone none; a lock held elsewhere is
    // a sharingViolation. Anything but a regular file is refused as accessDenied.
    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);

    // The file's length now; throws a CFileException (generic) when it is
    // longer than a file stream can announce, as the length does not fit.
    virtual DWORD GetLength() const;

    // Reads up to count bytes; 0 at the end of the file. A system error throws a
    // CFileException that carries the cause and the errno but no file name.
    virtual UINT Read(void* buffer, UINT count);

    virtual void Close();

    // The open file, closed with the object (hFileNull when none is open).
    int m_hFile = hFileNull;
};
