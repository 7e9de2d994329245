// The memory stream, and loading a whole file into it without ever blocking,
// overflowing its size or outgrowing the memory the system can give.
#include "vcl/Classes.h"

#include "os/fd.h"
#include "vcl/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <system_error>

namespace {

std::string quoted(const AnsiString& fileName)
{
    return "\"" + fileName.str() + "\"";
}

std::string reason(int error)
{
    return std::system_category().message(error);
}

EFOpenError cannotOpen(const AnsiString& fileName, const std::string& why)
{
    return EFOpenError("Cannot open file " + quoted(fileName) + ". " + why);
}

const char* kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

} // namespace

TMemoryStream::~TMemoryStream()
{
    Clear();
}

void TMemoryStream::LoadFromFile(const AnsiString& FileName)
{
    // Non-blocking, so that opening a FIFO with no writer returns at once
    // instead of waiting for one; what it is, is checked right after.
    os::Fd file(::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        throw cannotOpen(FileName, reason(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw cannotOpen(FileName, reason(errno));
    if (S_ISDIR(status.st_mode))
        throw cannotOpen(FileName, reason(EISDIR));
    if (!S_ISREG(status.st_mode))
        throw cannotOpen(FileName, std::string("It is ") + kindOf(status.st_mode) + ", not a regular file");

    // Everything is decided from the size before a byte is read: with memory
    // overcommitted, a buffer larger than the memory at hand is granted, and the
    // system kills the process while it is being filled.
    const std::uint64_t size = std::uint64_t(status.st_size);
    if (size > MaxSize)
        throw EFOpenError("Cannot load file " + quoted(FileName) + ": it has " + std::to_string(size) +
                          " bytes, more than the " + std::to_string(MaxSize) + " a memory stream holds");
    const std::uint64_t available = vcl::systemCalls().memoryAvailable();
    if (size > available)
        throw EOutOfMemory("Out of memory: file " + quoted(FileName) + " has " + std::to_string(size) +
                           " bytes, but only " + std::to_string(available) + " bytes of memory are available");
    std::unique_ptr<std::uint8_t[]> memory(size ? new (std::nothrow) std::uint8_t[size] : nullptr);
    if (size && !memory)
        throw EOutOfMemory("Out of memory: file " + quoted(FileName) + " has " + std::to_string(size) + " bytes");

    std::uint64_t done = 0;
    while (done < size) {
        // Reads of a regular file may come back short; a signal may cut one off.
        std::size_t want = std::size_t(std::min<std::uint64_t>(size - done, 1u << 30));
        ssize_t got = vcl::systemCalls().read(file.get(), memory.get() + done, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            int error = errno;
            if (got < 0)
                throw EReadError("Cannot read file " + quoted(FileName) + ". " + reason(error));
            throw EReadError("Cannot read file " + quoted(FileName) + ". It ended after " + std::to_string(done) +
                             " of " + std::to_string(size) + " bytes");
        }
        done += std::uint64_t(got);
    }

    Clear();
    m_memory = memory.release();
    m_size = size;
}

int TMemoryStream::Read(void* Buffer, int Count)
{
    if (Count <= 0 || m_position >= std::int64_t(m_size))
        return 0;
    int count = int(std::min<std::uint64_t>(std::uint64_t(Count), m_size - std::uint64_t(m_position)));
    std::memcpy(Buffer, m_memory + m_position, std::size_t(count));
    m_position += count;
    return count;
}

void TMemoryStream::Clear()
{
    delete[] m_memory;
    m_memory = nullptr;
    m_size = 0;
    m_position = 0;
}
