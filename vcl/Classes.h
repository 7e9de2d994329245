// The framework's object and component bases (components are owned by their
// owner and destroyed with it, the last created first), its list and stream
// errors, and the streams.
#pragma once

#include "filestream/filestream.h"
#include "vcl/System.h"

#include <cstdint>
#include <memory>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return m_owner; }
    const std::vector<TComponent*>& Components() const { return m_components; }
    TComponent* FindComponent(const AnsiString& name) const;

    AnsiString Name;

private:
    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
};

// A list was asked for an item it doesn't have.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// A file could not be opened or read into a stream; the message names the file
// and the reason.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A resource the program should carry is not there.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

// A class a form description names is not one the framework knows.
class EClassNotFound : public Exception {
public:
    using Exception::Exception;
};

// Not enough memory for what was asked.
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// A sequence of bytes with a read position.
class TStream : public TObject {
public:
    // Copies up to Count bytes from the read position into Buffer, moves the
    // position past them, and returns how many it copied (0 at the end).
    virtual int Read(void* Buffer, int Count) = 0;
    virtual std::int64_t GetSize() const = 0;
    std::int64_t GetPosition() const { return m_position; }

protected:
    std::int64_t m_position = 0;
};

// Bytes held in memory, filled whole from a file. Implemented in MemoryStream.cpp.
// The copy lives in a file in memory (os::createMemoryFile), mapped read-only;
// Read takes its bytes through the kernel, a window at a time. A copy larger
// than the process may write into a file lives in its own memory instead.
// Which of the two holds it is chosen once, when the file is loaded.
class TMemoryStream : public TStream {
public:
    TMemoryStream();
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    // The largest content a memory stream holds: the largest file a stream carries.
    static constexpr std::uint64_t MaxSize = filestream::LargestLength;

    // Replaces the content with the whole file and sets the position to its start.
    // Raises EFOpenError, EReadError or EOutOfMemory (naming the file and the
    // reason) for a file that can't be opened or read, that is not a regular file,
    // that is larger than MaxSize or than the memory available (the storage's
    // rounding to whole pages counted); the stream is then unchanged. Never blocks
    // on a FIFO or device.
    void LoadFromFile(const AnsiString& FileName);

    int Read(void* Buffer, int Count) override;
    std::int64_t GetSize() const override { return std::int64_t(m_size); }
    // The copy, read-only.
    void* Memory() const { return const_cast<std::uint8_t*>(m_memory); }
    void Clear();

    // Where the copy lives, and how Read reaches it (MemoryStream.cpp).
    class Storage;
    // A part of the copy that Read takes bytes from as they are: where it
    // starts in the copy, its bytes, and where it ends.
    struct Window {
        std::uint64_t start = 0;
        const std::uint8_t* bytes = nullptr;
        std::uint64_t end = 0;
    };

private:
    std::unique_ptr<Storage> m_storage;
    const std::uint8_t* m_memory = nullptr;
    std::uint64_t m_size = 0;
    // The part of the copy the storage gave last; Read asks it for the next
    // one only when it reads past this one.
    Window m_window;
};
