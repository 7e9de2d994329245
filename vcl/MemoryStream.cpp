// The memory stream, and loading a whole file into it without ever blocking,
// overflowing its size or outgrowing the memory the system can give.
#include "vcl/Classes.h"

#include "os/fd.h"
#include "os/file.h"
#include "os/memory.h"
#include "os/seam.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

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

// Read's window onto the copy: large enough that its system calls cost little,
// small enough to stay in the processor's cache while its pieces are taken.
constexpr std::uint64_t WindowSize = 64 << 10;

// How much of the copy is mapped at a time, ahead of the window.
constexpr std::uint64_t MappingStep = 2 << 20;

} // namespace

// Where the copy lives, and how Read reaches it. Read asks for a window onto
// the copy once it has read past the last one it was given: once a window's
// worth of bytes, never once a piece. The copy's memory is given back with
// the storage.
class TMemoryStream::Storage {
public:
    virtual ~Storage() { os::unmapMemory(m_copy, m_size); }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // The part of the copy that holds offset (less than the copy's size).
    virtual Window windowAt(std::uint64_t offset) = 0;
    // The copy, mapped read-only; nullptr when it could not be mapped.
    const std::uint8_t* copy() const { return m_copy; }

protected:
    Storage(const std::uint8_t* copy, std::uint64_t size) : m_copy(copy), m_size(size) {}
    const std::uint8_t* const m_copy;
    const std::uint64_t m_size;
};

namespace {

// A copy larger than the process may write into a file, in the process's own
// memory: its one window is the whole copy.
class OwnMemoryCopy final : public TMemoryStream::Storage {
public:
    // Memory that could not be mapped is no copy (nullptr), whatever the reason.
    explicit OwnMemoryCopy(std::uint64_t size) : OwnMemoryCopy(os::mapAnonymousMemory(size).value_or(nullptr), size) {}
    // Where the copy is filled.
    std::uint8_t* memory() const { return m_memory; }
    TMemoryStream::Window windowAt(std::uint64_t) override { return {0, m_copy, m_size}; }

private:
    OwnMemoryCopy(std::uint8_t* memory, std::uint64_t size) : Storage(memory, size), m_memory(memory) {}
    std::uint8_t* const m_memory;
};

// The copy in a file in memory, mapped read-only, whose bytes are read from
// the memory file a window at a time and not through its mapping: the kernel
// reaches its pages through its own map of memory, in large pages, where each
// 4 KiB page of the mapping costs an address translation of its own, several
// times as long in a virtual machine (bench/README.md, "The copy's storage").
// The mapping is still filled as the reading goes, ahead of the window, so
// that the process's resident size shows the copy, as it shows any memory a
// process holds. Where the kernel can't give the bytes or map the pages (a
// kernel before 5.14 maps none), the window is the whole mapping, which always
// can, and no other is asked for.
class MemoryFileCopy final : public TMemoryStream::Storage {
public:
    // Maps the filled memory file.
    MemoryFileCopy(os::Fd file, std::uint64_t size)
        : Storage(os::mapFileReadOnly(file.get(), size).value_or(nullptr), size), m_file(std::move(file)),
          m_buffer(std::size_t(std::min<std::uint64_t>(size, WindowSize)))
    {
    }

    TMemoryStream::Window windowAt(std::uint64_t offset) override
    {
        const std::uint64_t start = offset - offset % WindowSize;
        const std::uint64_t end = std::min(m_size, start + WindowSize);
        while (m_mappedTo < end) {
            const std::size_t step = std::size_t(std::min<std::uint64_t>(MappingStep, m_size - m_mappedTo));
            if (!os::populateMapping(m_copy + m_mappedTo, step))
                return {0, m_copy, m_size};
            m_mappedTo += step;
        }
        for (std::uint64_t got = 0; got < end - start;) {
            const os::Result<std::size_t> n =
                os::readFileAt(m_file.get(), m_buffer.data() + got, std::size_t(end - start - got), start + got);
            if (!n || *n == 0)
                return {0, m_copy, m_size};
            got += *n;
        }
        return {start, m_buffer.data(), end};
    }

private:
    os::Fd m_file;
    std::vector<std::uint8_t> m_buffer;
    // The copy's pages before this offset are mapped.
    std::uint64_t m_mappedTo = 0;
};

} // namespace

TMemoryStream::TMemoryStream() = default;

TMemoryStream::~TMemoryStream() = default;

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

    std::unique_ptr<Storage> storage;
    if (size > os::fileSizeLimit()) {
        // A file in memory is a file: the process's file size limit holds for
        // it, and filling it past the limit would kill the process. A copy
        // larger than the limit is read into the process's own memory
        // instead, more slowly.
        auto own = std::make_unique<OwnMemoryCopy>(size);
        if (!own->copy())
            throw outOfMemory();
        fillCopy(FileName, size, [&](std::uint64_t done, std::size_t want) {
            return os::readFile(file.fd.get(), own->memory() + done, want);
        });
        storage = std::move(own);
    } else {
        // The copy is a file in memory, filled by the kernel from the file and
        // then mapped read-only: each page is written once. Anonymous memory
        // filled by read() is zeroed by the kernel first and then copied over,
        // two passes over fresh memory, several times slower to load on the
        // machines measured (bench/README.md, "The copy's storage").
        os::Result<os::Fd> created = os::createMemoryFile("copy");
        if (!created) {
            if (created.error().code == ENOMEM)
                throw outOfMemory();
            throw cannotOpen(FileName, reason(created.error().code));
        }
        os::Fd memory = std::move(*created);
        fillCopy(FileName, size, [&](std::uint64_t, std::size_t want) {
            return os::copyFileToFile(memory.get(), file.fd.get(), want);
        });
        storage = std::make_unique<MemoryFileCopy>(std::move(memory), size);
        if (!storage->copy())
            throw outOfMemory();
    }

    Clear();
    m_storage = std::move(storage);
    m_memory = m_storage->copy();
    m_size = size;
}

int TMemoryStream::Read(void* Buffer, int Count)
{
    if (Count <= 0 || m_position >= std::int64_t(m_size))
        return 0;
    const std::size_t count =
        std::size_t(std::min<std::uint64_t>(std::uint64_t(Count), m_size - std::uint64_t(m_position)));
    auto* to = static_cast<std::uint8_t*>(Buffer);
    // The position only moves on, so a window once given holds everything
    // from the position up to its end: most pieces are in it whole.
    const std::uint64_t from = std::uint64_t(m_position);
    if (from + count <= m_window.end) {
        std::memcpy(to, m_window.bytes + (from - m_window.start), count);
    } else {
        for (std::size_t done = 0; done < count;) {
            const std::uint64_t at = from + done;
            if (at >= m_window.end)
                m_window = m_storage->windowAt(at);
            const std::size_t n = std::size_t(std::min<std::uint64_t>(count - done, m_window.end - at));
            std::memcpy(to + done, m_window.bytes + (at - m_window.start), n);
            done += n;
        }
    }
    m_position += std::int64_t(count);
    return int(count);
}

void TMemoryStream::Clear()
{
    m_storage.reset();
    m_memory = nullptr;
    m_size = 0;
    m_position = 0;
    m_window = {};
}
