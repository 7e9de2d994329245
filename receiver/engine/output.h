// Where the received data goes: a temporary file beside OUTPUT that becomes
// OUTPUT only once the whole stream is in and on disk, or standard output.
// Until then OUTPUT does not exist, and a failed or interrupted transfer
// leaves nothing behind (or, if asked, what arrived as OUTPUT.partial).
#pragma once

#include "receiver/engine.h"

#include "os/error.h"
#include "os/fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace receiver {

// What failed of the file the data goes to: the step, the path it concerns
// (empty: standard output) and the call that failed.
struct FileFailure {
    WriteStep step;
    std::string path;
    os::Error error;
};

// 'name' with " (TAG)" before its extension, as a second copy is named
// ("photo (2).jpg"), in at most 'limit' bytes: the stem is shortened at a
// UTF-8 character boundary when the whole would not fit, and the extension
// kept. A dot that leads the name starts no extension (".profile (2)"), and
// an extension that would leave no room for the stem is cut with it.
std::string taggedName(const std::string& name, const std::string& tag, std::size_t limit);

class Output {
public:
    // The output, or why OUTPUT can't be used: the check that refused it, or
    // the hidden file that could not be made in its folder.
    using Opened = std::variant<std::unique_ptr<Output>, OutputRefused, CannotCreate>;
    // Checks OUTPUT and creates the temporary file, before anything is received.
    // 'force' allows replacing an existing OUTPUT (and OUTPUT.partial).
    // A cancel stops writing at once.
    // 'keepBeside': a whole file is never thrown away for want of its name.
    // Should OUTPUT be taken meanwhile, commit() keeps the file under the
    // first free name "NAME (2).EXT", "NAME (3).EXT"... beside it (then
    // "NAME (XXXXXX).EXT", the hidden file's own tag); when no name can be
    // given, under its hidden name. keptElsewhere() says why it is not OUTPUT.
    static Opened open(std::string path, bool force, bool keepPartial, const Cancellation& cancellation,
                       bool keepBeside = false);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The free bytes beside OUTPUT when the announced length can't fit there.
    std::optional<std::uint64_t> shortOfSpace(std::uint64_t length) const;
    std::optional<FileFailure> write(const void* data, std::size_t size);
    // Whether what was written can be read back: a file can, standard output can't.
    bool canReadBack() const { return !m_toStandardOutput; }
    // pread(2) of what was written; safe on another thread until commit() or discard().
    os::Result<std::size_t> readBack(void* buffer, std::size_t size, std::uint64_t offset) const;
    // Makes the data durable, with mode 0666 less the umask.
    std::optional<FileFailure> sync();
    // Gives the file OUTPUT's name (or a free one beside it), once sync() has
    // made it durable (commit syncs first if not).
    std::optional<FileFailure> commit();
    // Removes the temporary file, or keeps it as OUTPUT.partial when asked and
    // something arrived: what became of it.
    Partial discard();

    // What the data is written to: OUTPUT, or empty for standard output.
    const std::string& writtenPath() const;
    // The folder OUTPUT is in (empty for standard output).
    const std::string& folder() const { return m_folder; }
    // Where commit() put the file, and why that is not OUTPUT when it is not.
    const std::string& savedAs() const { return m_savedAs; }
    const std::optional<KeptElsewhere>& keptElsewhere() const { return m_keptElsewhere; }

private:
    Output(std::string path, bool force, bool keepPartial, const Cancellation& cancellation, bool keepBeside);
    void keepElsewhere(KeptElsewhere why);

    std::string m_path;
    std::string m_folder;
    std::string m_temporaryPath;
    bool m_toStandardOutput = false;
    bool m_force = false;
    bool m_keepPartial = false;
    bool m_keepBeside = false;
    const Cancellation& m_cancellation;
    os::Fd m_file; // the temporary file, until it is OUTPUT or gone
    bool m_synced = false;
    bool m_committed = false;
    std::uint64_t m_written = 0;
    std::string m_savedAs;
    std::optional<KeptElsewhere> m_keptElsewhere;
};

} // namespace receiver
