#include "mfc/afxfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mfc::hooks {
ssize_t (*readFile)(int fd, void* buffer, size_t count) = ::read;
}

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
    struct stat status {};
    return folder.empty() || (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// The cause of a failed open: as for any error, but a missing file below a
// folder that isn't there is a bad path, as the original platform reports it.
int openFailureCause(const char* fileName, int error)
{
    if (error == ENOENT && !folderExists(folderOf(fileName)))
        return CFileException::badPath;
    return CFileException::OsErrorToException(error);
}

int lockFor(UINT shareMode)
{
    switch (shareMode) {
    case CFile::shareDenyNone:
        return 0;
    case CFile::shareDenyWrite:
        return LOCK_SH;
    default:
        return LOCK_EX;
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
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EINVAL:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case EWOULDBLOCK:
        return sharingViolation;
    case ENOLCK:
    case EDEADLK:
        return lockViolation;
    case ENOSPC:
    case EDQUOT:
        return diskFull;
    case EIO:
        return hardIO;
    case ESPIPE:
        return badSeek;
    default:
        return generic;
    }
}

CFile::~CFile()
{
    if (m_hFile != hFileNull)
        ::close(m_hFile);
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

    // Opened without waiting, then looked at: a FIFO would otherwise block
    // until a writer came, and a device could stream without end.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int saved = errno;
        // A socket (or a device without its driver) can't even be opened:
        // refuse it as every other special file is refused below.
        struct stat status {};
        if ((saved == ENXIO || saved == ENODEV) && ::stat(name, &status) == 0 && !S_ISREG(status.st_mode))
            return fail(CFileException::accessDenied, EACCES);
        return fail(openFailureCause(name, saved), saved);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int saved = errno;
        ::close(fd);
        return fail(CFileException::OsErrorToException(saved), saved);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(CFileException::accessDenied, EACCES);
    }
    // Sharing is advisory here: another program that holds a lock on the file
    // shows as a sharing violation. A file system that can't lock at all
    // (ENOLCK, EOPNOTSUPP, ...) doesn't stop the open.
    if (const int lock = lockFor(openFlags & 0x0070)) {
        int locked;
        do
            locked = ::flock(fd, lock | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return fail(CFileException::sharingViolation, EWOULDBLOCK);
        }
    }
    // A regular file never waits; reads go back to the ordinary kind.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_hFile = fd;
    return TRUE;
}

DWORD CFile::GetLength() const
{
    struct stat status {};
    if (::fstat(m_hFile, &status) != 0) {
        const int saved = errno;
        throw new CFileException(CFileException::OsErrorToException(saved), saved);
    }
    if (std::uint64_t(status.st_size) > 0xFFFFFFFFull)
        throw new CFileException(CFileException::generic, EOVERFLOW);
    return DWORD(status.st_size);
}

UINT CFile::Read(void* buffer, UINT count)
{
    for (;;) {
        const ssize_t got = mfc::hooks::readFile(m_hFile, buffer, count);
        if (got >= 0)
            return UINT(got);
        if (errno != EINTR) {
            const int saved = errno;
            throw new CFileException(CFileException::OsErrorToException(saved), saved);
        }
    }
}

void CFile::Close()
{
    if (m_hFile != hFileNull) {
        ::close(m_hFile);
        m_hFile = hFileNull;
    }
}
