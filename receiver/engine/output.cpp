#include "output.h"

#include "os/file.h"
#include "os/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace receiver {
namespace {

// Renames without ever replacing an existing 'to'. Falls back to link and
// unlink on file systems that don't offer RENAME_NOREPLACE: as safe, not atomic.
os::Result<void> renameNoReplace(const std::string& from, const std::string& to)
{
    const os::Result<void> renamed = os::renameNoReplace(from.c_str(), to.c_str());
    if (renamed || (renamed.error().code != EINVAL && renamed.error().code != ENOSYS))
        return renamed;
    if (const os::Result<void> linked = os::linkFile(from.c_str(), to.c_str()); !linked)
        return linked;
    (void)os::removeFile(from.c_str());
    return {};
}

// The longest name the folder's file system takes, in bytes; NAME_MAX when it won't say.
std::size_t nameLimit(const std::string& folder)
{
    const os::Result<std::optional<std::size_t>> limit = os::nameLengthLimit(folder.c_str());
    return limit && *limit && **limit > 0 ? **limit : NAME_MAX;
}

// The first 'size' bytes of a name, shortened to the last whole UTF-8 character.
std::string leadingBytes(const std::string& name, std::size_t size)
{
    if (name.size() <= size)
        return name;
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xc0) == 0x80)
        --size;
    return name.substr(0, size);
}

} // namespace

std::string taggedName(const std::string& name, const std::string& tag, std::size_t limit)
{
    const std::string added = " (" + tag + ")";
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        dot = name.size();
    // An extension that leaves no room for one whole character of the stem is part of it.
    std::size_t firstCharacter = 1;
    while (firstCharacter < name.size() && (static_cast<unsigned char>(name[firstCharacter]) & 0xc0) == 0x80)
        ++firstCharacter;
    if (name.size() - dot + added.size() + firstCharacter > limit)
        dot = name.size();
    const std::string extension = name.substr(dot);
    const std::size_t room = limit > extension.size() + added.size() ? limit - extension.size() - added.size() : 0;
    return leadingBytes(name.substr(0, dot), room) + added + extension;
}

namespace {

// The hidden temporary file's name for 'name': a dot, as much of the name as
// fits, and mkostemp's six characters after a dot.
constexpr std::size_t TemporaryAdds = 8;

unsigned fileMode()
{
    return 0666 & ~os::fileModeMask();
}

// OUTPUT's folder ("." when it names none), the part of OUTPUT before its
// name, and the name.
struct PathParts {
    std::string folder, prefix, name;
};

PathParts partsOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", "", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(0, slash + 1), path.substr(slash + 1)};
}

} // namespace

OutputCheck checkOutput(const std::string& path, bool replace)
{
    using Kind = OutputCheck::Kind;
    const auto [folder, prefix, name] = partsOf(path);
    if (name.empty() || name == "." || name == "..")
        return {Kind::NotAFileName, folder};

    if (const os::Result<os::FileStatus> existing = os::statusOfLink(path.c_str())) {
        if (existing->kind == os::FileKind::Directory)
            return {Kind::IsFolder, folder};
        // Renaming over a link would replace the link, not the file it names:
        // never what was meant.
        if (existing->kind == os::FileKind::SymbolicLink)
            return {Kind::IsSymlink, folder};
        if (!replace)
            return {Kind::Exists, folder};
    }
    const os::Result<os::FileStatus> place = os::statusOfPath(folder.c_str());
    if (!place)
        return {Kind::FolderMissing, folder, place.error()};
    if (place->kind != os::FileKind::Directory)
        return {Kind::FolderMissing, folder, {"stat", ENOTDIR}};
    if (const os::Result<void> writable = os::mayCreateIn(folder.c_str()); !writable)
        return {Kind::FolderNotWritable, folder, writable.error()};
    // Else the whole file would arrive and only then fail to take its name.
    if (std::size_t limit = nameLimit(folder); name.size() > limit)
        return {Kind::NameTooLong, folder, {}, name.size(), limit};
    return {Kind::Fine, folder};
}

Output::Output(std::string path, bool force, bool keepPartial, const Cancellation& cancellation, bool keepBeside)
    : m_path(std::move(path)), m_force(force), m_keepPartial(keepPartial), m_keepBeside(keepBeside),
      m_cancellation(cancellation)
{
}

Output::Opened Output::open(std::string path, bool force, bool keepPartial, const Cancellation& cancellation,
                            bool keepBeside)
{
    std::unique_ptr<Output> output(new Output(std::move(path), force, keepPartial, cancellation, keepBeside));
    if (output->m_path == "-") {
        output->m_toStandardOutput = true;
        return output;
    }
    // Refused before connecting, so the sender's one transfer isn't spent on it.
    if (OutputCheck check = checkOutput(output->m_path, force); check.kind != OutputCheck::Kind::Fine)
        return OutputRefused{std::move(check)};
    const PathParts parts = partsOf(output->m_path);
    output->m_folder = parts.folder;

    // A named temporary file rather than O_TMPFILE: it works on every file system
    // (O_TMPFILE doesn't on NFS and others) and is renamed like any file. The
    // price is that only SIGKILL or a crash can leave it behind; the leading dot
    // keeps it out of sight meanwhile.
    // Cut so that a name near the length limit still leaves room for the dot and the suffix.
    const std::size_t limit = nameLimit(output->m_folder);
    const std::size_t kept = std::min<std::size_t>(200, limit > TemporaryAdds ? limit - TemporaryAdds : 0);
    const std::string pattern = parts.prefix + "." + leadingBytes(parts.name, kept) + ".XXXXXX";
    os::Result<os::TemporaryFile> temporary = os::createTemporaryFile(pattern);
    if (!temporary)
        return CannotCreate{output->m_folder, temporary.error()};
    output->m_file = std::move(temporary->fd);
    output->m_temporaryPath = std::move(temporary->path);
    return output;
}

Output::~Output()
{
    if (!m_committed)
        discard();
}

const std::string& Output::writtenPath() const
{
    static const std::string standardOutput;
    return m_toStandardOutput ? standardOutput : m_path;
}

std::optional<std::uint64_t> Output::shortOfSpace(std::uint64_t length) const
{
    if (m_toStandardOutput)
        return std::nullopt;
    // Can't tell: the writes will say.
    const os::Result<std::uint64_t> available = os::freeSpace(m_file.get());
    if (!available || *available >= length)
        return std::nullopt;
    return *available;
}

std::optional<FileFailure> Output::write(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    const int fd = m_toStandardOutput ? os::StandardOutput : m_file.get();
    while (size > 0) {
        // A reader that stopped taking standard output must not hold off an
        // interrupt: the write that would wait is not made.
        if (m_cancellation.cancelled())
            return FileFailure{WriteStep::Write, writtenPath(), {"write", EINTR}};
        const os::Result<std::size_t> n = os::writeSome(fd, bytes, size);
        if (!n) {
            if (n.error().code == EINTR)
                continue;
            return FileFailure{WriteStep::Write, writtenPath(), n.error()};
        }
        bytes += *n;
        size -= *n;
        m_written += *n;
    }
    return std::nullopt;
}

os::Result<std::size_t> Output::readBack(void* buffer, std::size_t size, std::uint64_t offset) const
{
    if (m_toStandardOutput)
        return os::Error{"pread", EBADF};
    return os::readFileAt(m_file.get(), buffer, size, offset);
}

std::optional<FileFailure> Output::sync()
{
    if (m_toStandardOutput || m_synced)
        return std::nullopt;
    if (const os::Result<void> set = os::setMode(m_file.get(), fileMode()); !set)
        return FileFailure{WriteStep::SetMode, m_path, set.error()};
    if (const os::Result<void> synced = os::syncFile(m_file.get()); !synced)
        return FileFailure{WriteStep::Sync, m_path, synced.error()};
    m_synced = true;
    return std::nullopt;
}

std::optional<FileFailure> Output::commit()
{
    if (m_toStandardOutput) {
        m_committed = true;
        return std::nullopt;
    }
    if (std::optional<FileFailure> failed = sync())
        return failed;
    if (m_force) {
        if (const os::Result<void> renamed = os::renameFile(m_temporaryPath.c_str(), m_path.c_str()); renamed) {
            m_savedAs = m_path;
        } else if (!m_keepBeside) {
            return FileFailure{WriteStep::Name, m_path, renamed.error()};
        } else {
            // A folder that took the name meanwhile is no file to replace.
            const int code = renamed.error().code;
            keepElsewhere({code == EISDIR || code == ENOTEMPTY || code == EEXIST ? WriteStep::Taken : WriteStep::Name,
                           renamed.error()});
        }
    } else if (const os::Result<void> renamed = renameNoReplace(m_temporaryPath, m_path); renamed) {
        m_savedAs = m_path;
    } else if (m_keepBeside) {
        keepElsewhere({renamed.error().code == EEXIST ? WriteStep::Taken : WriteStep::Name, renamed.error()});
    } else {
        return FileFailure{renamed.error().code == EEXIST ? WriteStep::Taken : WriteStep::Name, m_path,
                           renamed.error()};
    }
    m_committed = true;
    m_file.reset();
    // The new name is durable once its folder is.
    if (const os::Result<os::Fd> folder = os::openFolder(m_folder.c_str()))
        (void)os::syncFile(folder->get());
    return std::nullopt;
}

void Output::keepElsewhere(KeptElsewhere why)
{
    m_keptElsewhere = why;
    // Where the name itself could not be given, another one would fail the same way.
    if (why.why == WriteStep::Taken) {
        const PathParts parts = partsOf(m_path);
        const std::size_t limit = nameLimit(m_folder);
        std::vector<std::string> tags;
        for (int number = 2; number < 1000; ++number)
            tags.push_back(std::to_string(number));
        // The hidden file's own six characters, which nothing else in the folder has.
        tags.push_back(m_temporaryPath.substr(m_temporaryPath.size() - 6));
        for (const std::string& tag : tags) {
            std::string candidate = parts.prefix + taggedName(parts.name, tag, limit);
            const os::Result<void> renamed = renameNoReplace(m_temporaryPath, candidate);
            if (renamed) {
                m_savedAs = std::move(candidate);
                return;
            }
            if (renamed.error().code != EEXIST)
                break;
        }
    }
    // No free name could be given: the whole file stays, under its hidden name.
    m_savedAs = m_temporaryPath;
}

Partial Output::discard()
{
    if (m_toStandardOutput || m_committed || m_temporaryPath.empty())
        return {};
    Partial partial;
    if (m_keepPartial && m_written > 0) {
        std::string kept = m_path + ".partial";
        (void)os::setMode(m_file.get(), fileMode());
        const os::Result<void> renamed =
            m_force ? os::renameFile(m_temporaryPath.c_str(), kept.c_str()) : renameNoReplace(m_temporaryPath, kept);
        if (renamed) {
            partial = KeptPartial{std::move(kept), m_written};
        } else {
            partial = PartialNotKept{std::move(kept), renamed.error()};
            (void)os::removeFile(m_temporaryPath.c_str());
        }
    } else {
        (void)os::removeFile(m_temporaryPath.c_str());
    }
    m_file.reset();
    m_temporaryPath.clear();
    return partial;
}

} // namespace receiver
