// The memory stream, and loading a whole file into it without ever blocking,
// overflowing its size or outgrowing the memory the system can give.
#include "vcl/Classes.h"

#include "os/file.h"
#include "os/memory.h"
#include "os/seam.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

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

const char* kindOf(os::FileKind kind)
{
    switch (kind) {
    case os::FileKind::Fifo: return "a FIFO";
    case os::FileKind::Device: return "a device";
    case os::FileKind::Socket: return "a socket";
    default: return "a special file";
    }
}

} // namespace

TMemoryStream::~TMemoryStream()
{
    Clear();
}

void TMemoryStream::LoadFromFile(const AnsiString& FileName)
{
    os::OpenedFile file;
    if (os::openRegularFile(FileName.c_str(), file) < 0)
        throw cannotOpen(FileName, reason(errno));
    if (file.kind == os::FileKind::Directory)
        throw cannotOpen(FileName, reason(EISDIR));
    if (file.kind != os::FileKind::Regular)
        throw cannotOpen(FileName, std::string("It is ") + kindOf(file.kind) + ", not a regular file");

    // Everything is decided from the size before a byte is read: with memory
    // overcommitted, storage larger than the memory at hand is granted, and the
    // system kills the process while it is being filled.
    const std::uint64_t size = file.size;
    if (size > MaxSize)
        throw EFOpenError("Cannot load file " + quoted(FileName) + ": it has " + std::to_string(size) +
                          " bytes, more than the " + std::to_string(MaxSize) + " a memory stream holds");
    const std::uint64_t available = os::systemCalls().memoryAvailable();
    if (os::copyStorageFootprint(size) > available)
        throw EOutOfMemory("Out of memory: file " + quoted(FileName) + " has " + std::to_string(size) +
                           " bytes, but only " + std::to_string(available) + " bytes of memory are available");
    if (size == 0) {
        Clear();
        return;
    }

    // The copy is a file in memory, filled by the kernel from the file and then
    // mapped read-only: each page is written once. Anonymous memory filled by
    // read() is zeroed by the kernel first and then copied over, two passes over
    // fresh memory, several times slower to load on the machines measured
    // (bench/README.md, "The copy's storage").
    os::Fd memory(os::createMemoryFile("copy"));
    if (!memory) {
        int error = errno;
        if (error == ENOMEM)
            throw EOutOfMemory("Out of memory: file " + quoted(FileName) + " has " + std::to_string(size) + " bytes");
        throw cannotOpen(FileName, reason(error));
    }
    std::uint64_t done = 0;
    while (done < size) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(size - done, 1u << 30));
        ssize_t got = os::copyFileToFile(memory.get(), file.fd.get(), want);
        if (got <= 0) {
            int error = errno;
            if (got < 0)
                throw EReadError("Cannot read file " + quoted(FileName) + ". " + reason(error));
            throw EReadError("Cannot read file " + quoted(FileName) + ". It ended after " + std::to_string(done) +
                             " of " + std::to_string(size) + " bytes");
        }
        done += std::uint64_t(got);
    }
    // The mapping keeps the memory file alive; its descriptor goes at once.
    const std::uint8_t* copy = os::mapFileReadOnly(memory.get(), size);
    if (!copy)
        throw EOutOfMemory("Out of memory: file " + quoted(FileName) + " has " + std::to_string(size) + " bytes");

    Clear();
    m_memory = copy;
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
    os::unmapMemory(m_memory, m_size);
    m_memory = nullptr;
    m_size = 0;
    m_position = 0;
}
