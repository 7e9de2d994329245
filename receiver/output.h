// Where the received data goes: a temporary file beside OUTPUT that becomes
// OUTPUT only once the whole stream is in and on disk, or standard output.
// Until then OUTPUT does not exist, and a failed or interrupted transfer
// leaves nothing behind (or, if asked, what arrived as OUTPUT.partial).
#pragma once

#include "descriptor.h"
#include "engine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace receiver {

// The process's file mode mask, read without changing it where the system
// allows (Linux since 4.7), so that no other thread creates a file meanwhile
// with none.
mode_t fileModeMask();

// 'name' with " (TAG)" before its extension, as a second copy is named
// ("photo (2).jpg"), in at most 'limit' bytes: the stem is shortened at a
// UTF-8 character boundary when the whole would not fit, and the extension
// kept. A dot that leads the name starts no extension (".profile (2)"), and
// an extension that would leave no room for the stem is cut with it.
std::string taggedName(const std::string& name, const std::string& tag, std::size_t limit);

class Output {
public:
    // Checks OUTPUT and creates the temporary file, before anything is received.
    // 'force' allows replacing an existing OUTPUT (and OUTPUT.partial).
    // A cancel stops writing at once, and after a sync stops the commit.
    // 'keepBeside': a whole file is never thrown away for want of its name.
    // Should OUTPUT be taken meanwhile, commit() keeps the file under the
    // first free name "NAME (2).EXT", "NAME (3).EXT"... beside it (then
    // "NAME (XXXXXX).EXT", the hidden file's own tag); when no name can be
    // given, under its hidden name. keptBecause() says why it is not OUTPUT.
    Output(std::string path, bool force, bool keepPartial, const Cancellation& cancellation, bool keepBeside = false);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool ready() const { return m_toStandardOutput || m_file; }

    // Fails when the announced length can't fit in the space left beside OUTPUT.
    bool reserve(std::uint64_t length);
    bool write(const void* data, std::size_t size);
    // Whether what was written can be read back: a file can, standard output can't.
    bool canReadBack() const { return !m_toStandardOutput; }
    // pread(2) of what was written; safe on another thread until commit() or discard().
    ssize_t readBack(void* buffer, std::size_t size, std::uint64_t offset) const;
    // Makes the data durable, with mode 0666 less the umask.
    bool sync();
    // Gives the file OUTPUT's name, once sync() has made it durable (commit syncs first if not).
    bool commit();
    // Removes the temporary file, or keeps it as OUTPUT.partial when asked and
    // something arrived (see keptAs(), or notKeptAs() and partialError()).
    void discard();

    // What went wrong in the last call that failed: the check that refused
    // OUTPUT (Fine when something else did), what failed of the file, and the
    // system's errno behind it (or 0).
    const OutputCheck& refusal() const { return m_refusal; }
    const FileProblem& problem() const { return m_problem; }
    int errorNumber() const { return m_errorNumber; }

    std::uint64_t written() const { return m_written; }
    // Where commit() put the file.
    const std::string& savedAs() const { return m_savedAs; }
    // When that is not OUTPUT: Taken (OUTPUT appeared meanwhile), or Name
    // (OUTPUT's name could not be given, keptBecauseError() says why).
    const FileProblem& keptBecause() const { return m_keptBecause; }
    int keptBecauseError() const { return m_keptBecauseError; }
    // OUTPUT.partial, once discard() kept what arrived there.
    const std::string& keptAs() const { return m_keptAs; }
    // OUTPUT.partial, when discard() could not keep what arrived there.
    const std::string& notKeptAs() const { return m_notKeptAs; }
    int partialError() const { return m_partialError; }

private:
    bool fail(FileProblem::Step step, std::string path, int error);
    void keepElsewhere(FileProblem::Step why, int error);

    std::string m_path;
    std::string m_folder;
    std::string m_temporaryPath;
    bool m_toStandardOutput = false;
    bool m_force = false;
    bool m_keepPartial = false;
    bool m_keepBeside = false;
    const Cancellation& m_cancellation;
    Descriptor m_file; // the temporary file, until it is OUTPUT or gone
    bool m_synced = false;
    bool m_committed = false;
    std::uint64_t m_written = 0;
    OutputCheck m_refusal;
    FileProblem m_problem;
    int m_errorNumber = 0;
    std::string m_keptAs;
    std::string m_notKeptAs;
    int m_partialError = 0;
    std::string m_savedAs;
    FileProblem m_keptBecause;
    int m_keptBecauseError = 0;
};

} // namespace receiver
