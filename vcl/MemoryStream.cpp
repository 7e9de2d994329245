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

// Takes the file's size bytes into the copy, a call at a time: step(done, want)
// moves up to want bytes from the file's position to the copy's offset done.
// A refused read, or a file that ends early (it shrank while it was read),
// cuts the copy short.
template <typename Step>
void fillCopy(const AnsiString& fileName, std::uint64_t size, Step step)
{
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(size - done, 1u << 30));
        const os::Result<std::size_t> got = step(done, want);
        if (!got)
            throw EReadError("Cannot read file " + quoted(fileName) + ". " + reason(got.error().code));
        if (*got == 0)
            throw EReadError("Cannot read file " + quoted(fileName) + ". It ended after " + std::to_string(done) +
                             " of " + std::to_string(size) + " bytes");
        done += *got;
    }
}

// Memory of the process's own, given back unless kept.
class OwnMemory {
public:
    explicit OwnMemory(std::uint64_t size) : m_start(os::mapAnonymousMemory(size).value_or(nullptr)), m_size(size) {}
    ~OwnMemory() { os::unmapMemory(m_start, m_size); }
    OwnMemory(const OwnMemory&) = delete;
    OwnMemory& operator=(const OwnMemory&) = delete;
    std::uint8_t* get() const { return m_start; }
    std::uint8_t* release() { return std::exchange(m_start, nullptr); }

private:
    std::uint8_t* m_start;
    std::uint64_t m_size;
};

// Read's window onto the copy: large enough that its system calls cost little,
// small enough to stay in the processor's cache while its pieces are taken.
constexpr std::uint64_t WindowSize = 64 << 10;

// How much of the copy is mapped at a time, ahead of the window.
constexpr std::uint64_t MappingStep = 2 << 20;

} // namespace

TMemoryStream::~TMemoryStream()
{
    Clear();
}

void TMemoryStream::LoadFromFile(const AnsiString& FileName)
{
    os::Result<os::OpenedFile> opened = os::openRegularFile(FileName.c_str());
    if (!opened)
        throw cannotOpen(FileName, reason(opened.error().code));
    os::OpenedFile& file = *opened;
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
    const auto outOfMemory = [&] {
        return EOutOfMemory("Out of memory: file " + quoted(FileName) + " has " + std::to_string(size) + " bytes");
    };

    // A file in memory is a file: the process's file size limit holds for it,
    // and filling it past the limit would kill the process. A copy larger than
    // the limit is read into the process's own memory instead, more slowly,
    // and Read takes its pieces from there.
    if (size > os::fileSizeLimit()) {
        OwnMemory own(size);
        if (!own.get())
            throw outOfMemory();
        fillCopy(FileName, size, [&](std::uint64_t done, std::size_t want) {
            return os::readFile(file.fd.get(), own.get() + done, want);
        });
        Clear();
        m_memory = own.release();
        m_size = size;
        m_readThroughMapping = true;
        return;
    }

    // The copy is a file in memory, filled by the kernel from the file and then
    // mapped read-only: each page is written once. Anonymous memory filled by
    // read() is zeroed by the kernel first and then copied over, two passes over
    // fresh memory, several times slower to load on the machines measured
    // (bench/README.md, "The copy's storage").
    os::Result<os::Fd> created = os::createMemoryFile("copy");
    if (!created) {
        if (created.error().code == ENOMEM)
            throw outOfMemory();
        throw cannotOpen(FileName, reason(created.error().code));
    }
    os::Fd memory = std::move(*created);
    fillCopy(FileName, size,
             [&](std::uint64_t, std::size_t want) { return os::copyFileToFile(memory.get(), file.fd.get(), want); });
    std::vector<std::uint8_t> window(std::size_t(std::min<std::uint64_t>(size, WindowSize)));
    const os::Result<const std::uint8_t*> mapped = os::mapFileReadOnly(memory.get(), size);
    if (!mapped)
        throw outOfMemory();
    const std::uint8_t* copy = *mapped;

    Clear();
    m_memoryFile = memory.release();
    m_memory = copy;
    m_size = size;
    m_window = std::move(window);
}

// The copy's bytes are read from the memory file, a window at a time, and not
// through its mapping: the kernel reaches its pages through its own map of
// memory, in large pages, where each 4 KiB page of the mapping costs an
// address translation of its own, several times as long in a virtual machine
// (bench/README.md, "The copy's storage"). The mapping is still filled as the
// reading goes, ahead of the window, so that the process's resident size shows
// the copy, as it shows any memory a process holds.
int TMemoryStream::Read(void* Buffer, int Count)
{
    if (Count <= 0 || m_position >= std::int64_t(m_size))
        return 0;
    const std::size_t count =
        std::size_t(std::min<std::uint64_t>(std::uint64_t(Count), m_size - std::uint64_t(m_position)));
    auto* to = static_cast<std::uint8_t*>(Buffer);
    for (std::size_t done = 0; done < count;) {
        const std::uint64_t at = std::uint64_t(m_position) + done;
        if (!m_readThroughMapping && (at < m_windowStart || at >= m_windowStart + m_windowSize))
            moveWindow(at);
        std::size_t n = count - done;
        if (m_readThroughMapping) {
            std::memcpy(to + done, m_memory + at, n);
        } else {
            n = std::size_t(std::min<std::uint64_t>(n, m_windowStart + m_windowSize - at));
            std::memcpy(to + done, m_window.data() + (at - m_windowStart), n);
        }
        done += n;
    }
    m_position += std::int64_t(count);
    return int(count);
}

void TMemoryStream::moveWindow(std::uint64_t offset)
{
    m_windowStart = offset - offset % WindowSize;
    m_windowSize = 0;
    const std::uint64_t end = std::min(m_size, m_windowStart + WindowSize);
    while (m_mappedTo < end) {
        const std::size_t step = std::size_t(std::min<std::uint64_t>(MappingStep, m_size - m_mappedTo));
        if (!os::populateMapping(m_memory + m_mappedTo, step)) {
            m_readThroughMapping = true;
            return;
        }
        m_mappedTo += step;
    }
    for (std::uint64_t got = 0; got < end - m_windowStart;) {
        const os::Result<std::size_t> n = os::readFileAt(m_memoryFile, m_window.data() + got,
                                                         std::size_t(end - m_windowStart - got), m_windowStart + got);
        if (!n || *n == 0) {
            m_readThroughMapping = true;
            return;
        }
        got += *n;
    }
    m_windowSize = end - m_windowStart;
}

void TMemoryStream::Clear()
{
    os::unmapMemory(m_memory, m_size);
    os::Fd closing(std::exchange(m_memoryFile, -1));
    m_memory = nullptr;
    m_size = 0;
    m_position = 0;
    m_mappedTo = 0;
    m_window.clear();
    m_window.shrink_to_fit();
    m_windowStart = 0;
    m_windowSize = 0;
    m_readThroughMapping = false;
}
