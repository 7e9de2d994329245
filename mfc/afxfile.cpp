#include "mfc/afxfile.h"

#include "filestream/filestream.h"
#include "os/file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace {

const char* const causeTexts[] = {
    "無錯誤產生.",
    "當存取 %1 時發生不可知的錯誤.",
    "沒有找到 %1 .",
    "%1 包含非合法路徑.",
    "%1 無法開啟,因為已開啟太多檔案.",
    "存取 %1 遭受拒絕.",
    "一不合法檔案代碼與 %1 有關聯.",
    "%1 無法被移除因為它是使用中目錄.",
    "%1 無法產生因為目錄空間已滿.",
    " %1 搜尋失敗",
    "當存取 %1 時產生硬體輸出入錯誤.",
    "當存取 %1 時發生分享違反(Sharing Violation).",
    "當存取 %1 時有產生鎖定違反(Locking Violation).",
    "當存取 %1 時磁碟空間已滿.",
    "試圖存取超過 %1 之檔尾.",
};

const char* const unnamedFile = "未命名檔案";

// The folder a name lives in, as the name says it; empty for the current folder.
std::string folderOf(std::string name)
{
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : name.substr(0, slash);
}

bool folderExists(const std::string& folder)
{
    if (folder.empty())
        return true;
    const os::Result<os::FileStatus> status = os::statusOfPath(folder.c_str());
    return status && status->kind == os::FileKind::Directory;
}

// What the name is, when the system could not open it at all: a socket, or
// a device without its driver.
bool unopenableSpecialFile(const char* name, const os::Error& refused)
{
    if (refused.code != ENXIO && refused.code != ENODEV)
        return false;
    const os::Result<os::FileStatus> status = os::statusOfPath(name);
    return status && status->kind != os::FileKind::Regular;
}

// The cause of a failed open: as for any error, but a missing file below a
// folder that isn't there is a bad path, as the original platform reports it.
int openFailureCause(const char* fileName, int error)
{
    if (error == ENOENT && !folderExists(folderOf(fileName)))
        return CFileException::badPath;
    return CFileException::OsErrorToException(error);
}

// The advisory lock each sharing mode takes; shareDenyNone takes none.
std::optional<os::FileLock> lockFor(UINT shareMode)
{
    switch (shareMode) {
    case CFile::shareDenyNone: return std::nullopt;
    case CFile::shareDenyWrite: return os::FileLock::Shared;
    default: return os::FileLock::Exclusive;
    }
}

} // namespace

CFileException::CFileException(int cause, LONG osError, LPCTSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
{
}

BOOL CFileException::GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (m_cause < none || m_cause > endOfFile) {
        AfxCopyMessage("", buffer, maxLength);
        return FALSE;
    }
    std::string text = causeTexts[m_cause];
    const std::size_t mark = text.find("%1");
    if (mark != std::string::npos)
        text.replace(mark, 2, m_strFileName.IsEmpty() ? unnamedFile : m_strFileName.GetString());
    AfxCopyMessage(text.c_str(), buffer, maxLength);
    return TRUE;
}

int CFileException::OsErrorToException(LONG osError)
{
    switch (osError) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EINVAL: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return accessDenied;
    case EBADF: return invalidFile;
    case EWOULDBLOCK: return sharingViolation;
    case ENOLCK:
    case EDEADLK: return lockViolation;
    case ENOSPC:
    case EDQUOT: return diskFull;
    case EIO: return hardIO;
    case ESPIPE: return badSeek;
    default: return generic;
    }
}

CFile::~CFile()
{
    Close();
}

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error)
{
    const char* name = fileName ? fileName : "";
    auto fail = [&](int cause, int osError) {
        if (error) {
            error->m_cause = cause;
            error->m_lOsError = osError;
            error->m_strFileName = name;
        }
        return FALSE;
    };

    if (m_hFile != hFileNull || (openFlags & (modeWrite | modeReadWrite | modeCreate)))
        return fail(CFileException::generic, EINVAL);
    // The original platform refuses wildcards in a name to open, though Linux takes them.
    if (std::strpbrk(name, "*?"))
        return fail(CFileException::badPath, EINVAL);

    os::Result<os::OpenedFile> opened = os::openRegularFile(name);
    // Every special file (a FIFO, a device, a socket, a folder) is refused
    // alike, whether or not the system let it be opened.
    if (!opened) {
        if (unopenableSpecialFile(name, opened.error()))
            return fail(CFileException::accessDenied, EACCES);
        return fail(openFailureCause(name, opened.error().code), opened.error().code);
    }
    if (!opened->fd)
        return fail(CFileException::accessDenied, EACCES);
    // Sharing is advisory here: another program that holds a lock on the file
    // shows as a sharing violation. A file system that can't lock at all
    // doesn't stop the open.
    if (const auto lock = lockFor(openFlags & 0x0070))
        if (const os::Result<void> locked = os::lockFile(opened->fd.get(), *lock);
            !locked && locked.error().code == EWOULDBLOCK)
            return fail(CFileException::sharingViolation, EWOULDBLOCK);
    m_hFile = opened->fd.release();
    return TRUE;
}

DWORD CFile::GetLength() const
{
    const os::Result<os::FileStatus> status = os::statusOfOpenFile(m_hFile);
    if (!status) {
        const int error = status.error().code;
        throw new CFileException(CFileException::OsErrorToException(error), error);
    }
    if (!filestream::fitsInHeader(status->size))
        throw new CFileException(CFileException::generic, EOVERFLOW);
    return DWORD(status->size);
}

UINT CFile::Read(void* buffer, UINT count)
{
    const os::Result<std::size_t> got = os::readFile(m_hFile, buffer, count);
    if (!got) {
        const int error = got.error().code;
        throw new CFileException(CFileException::OsErrorToException(error), error);
    }
    return UINT(*got);
}

void CFile::Close()
{
    os::Fd(std::exchange(m_hFile, hFileNull)).reset();
}
