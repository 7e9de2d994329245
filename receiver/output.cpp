#include "output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace receiver {
namespace {

// Reads the mask from the system's status of the process where it has one:
// umask() can only read it by changing it, and a file another thread creates
// meanwhile would get mode 0666.
std::optional<mode_t> umaskFromStatus()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return std::nullopt;
    std::optional<mode_t> mask;
    char line[256];
    while (!mask && std::fgets(line, sizeof line, status)) {
        unsigned int value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1)
            mask = mode_t(value & 0777);
    }
    std::fclose(status);
    return mask;
}

} // namespace

mode_t fileModeMask()
{
    if (std::optional<mode_t> mask = umaskFromStatus())
        return *mask;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

namespace {

// Renames without ever replacing an existing 'to'. Falls back to link and
// unlink on file systems that don't offer RENAME_NOREPLACE: as safe, not atomic.
int renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

// The longest name the folder's file system takes, in bytes; NAME_MAX when it won't say.
std::size_t nameLimit(const std::string& folder)
{
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : NAME_MAX;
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

} // namespace

OutputCheck checkOutput(const std::string& path, bool replace)
{
    using Kind = OutputCheck::Kind;
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (name.empty() || name == "." || name == "..")
        return {Kind::NotAFileName, folder};

    struct stat existing;
    if (::lstat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return {Kind::IsFolder, folder};
        // Renaming over a link would replace the link, not the file it names:
        // never what was meant.
        if (S_ISLNK(existing.st_mode))
            return {Kind::IsSymlink, folder};
        if (!replace)
            return {Kind::Exists, folder};
    }
    struct stat place;
    if (::stat(folder.c_str(), &place) != 0)
        return {Kind::FolderMissing, folder, errno};
    if (!S_ISDIR(place.st_mode))
        return {Kind::FolderMissing, folder, ENOTDIR};
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return {Kind::FolderNotWritable, folder, errno};
    // Else the whole file would arrive and only then fail to take its name.
    if (std::size_t limit = nameLimit(folder); name.size() > limit)
        return {Kind::NameTooLong, folder, 0, name.size(), limit};
    return {Kind::Fine, folder};
}

Output::Output(std::string path, bool force, bool keepPartial, const Cancellation& cancellation, bool keepBeside)
    : m_path(std::move(path)), m_force(force), m_keepPartial(keepPartial), m_keepBeside(keepBeside),
      m_cancellation(cancellation)
{
    if (m_path == "-") {
        m_toStandardOutput = true;
        return;
    }
    // Refused before connecting, so the sender's one transfer isn't spent on it.
    if (OutputCheck check = checkOutput(m_path, m_force); check.kind != OutputCheck::Kind::Fine) {
        m_refusal = check;
        m_errorNumber = check.error;
        return;
    }
    std::size_t slash = m_path.find_last_of('/');
    std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);

    // A named temporary file rather than O_TMPFILE: it works on every file system
    // (O_TMPFILE doesn't on NFS and others) and is renamed like any file. The
    // price is that only SIGKILL or a crash can leave it behind; the leading dot
    // keeps it out of sight meanwhile.
    // Cut so that a name near the length limit still leaves room for the dot and the suffix.
    const std::size_t limit = nameLimit(m_folder);
    const std::size_t kept = std::min<std::size_t>(200, limit > TemporaryAdds ? limit - TemporaryAdds : 0);
    std::string pattern =
        (slash == std::string::npos ? std::string() : m_folder + "/") + "." + leadingBytes(name, kept) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_file.reset(::mkostemp(buffer.data(), O_CLOEXEC));
    if (!m_file) {
        fail(FileProblem::Step::Create, m_folder, errno);
        return;
    }
    m_temporaryPath = buffer.data();
}

Output::~Output()
{
    if (!m_committed)
        discard();
}

bool Output::fail(FileProblem::Step step, std::string path, int error)
{
    m_problem = {step, std::move(path)};
    m_errorNumber = error;
    return false;
}

bool Output::reserve(std::uint64_t length)
{
    if (m_toStandardOutput)
        return true;
    struct statvfs space;
    if (::fstatvfs(m_file.get(), &space) != 0)
        return true; // can't tell: the writes will say
    std::uint64_t available = std::uint64_t(space.f_bavail) * space.f_frsize;
    if (available < length) {
        fail(FileProblem::Step::NoSpace, m_folder, 0);
        m_problem.available = available;
        return false;
    }
    return true;
}

bool Output::write(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    const int fd = m_toStandardOutput ? STDOUT_FILENO : m_file.get();
    while (size > 0) {
        // A reader that stopped taking standard output must not hold off an interrupt.
        if (m_cancellation.cancelled())
            return fail(FileProblem::Step::None, {}, 0);
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(FileProblem::Step::Write, m_toStandardOutput ? std::string() : m_path, errno);
        }
        bytes += n;
        size -= std::size_t(n);
        m_written += std::uint64_t(n);
    }
    return true;
}

ssize_t Output::readBack(void* buffer, std::size_t size, std::uint64_t offset) const
{
    if (m_toStandardOutput) {
        errno = EBADF;
        return -1;
    }
    return ::pread(m_file.get(), buffer, size, off_t(offset));
}

bool Output::sync()
{
    if (m_toStandardOutput || m_synced)
        return true;
    if (::fchmod(m_file.get(), 0666 & ~fileModeMask()) != 0)
        return fail(FileProblem::Step::SetMode, m_path, errno);
    if (::fsync(m_file.get()) != 0)
        return fail(FileProblem::Step::Sync, m_path, errno);
    m_synced = true;
    return true;
}

bool Output::commit()
{
    if (m_toStandardOutput) {
        m_committed = true;
        return true;
    }
    if (!sync())
        return false;
    // Syncing a large file takes a while: an interrupt meanwhile still means no OUTPUT.
    if (m_cancellation.cancelled())
        return fail(FileProblem::Step::None, {}, 0);
    if (m_force) {
        if (::rename(m_temporaryPath.c_str(), m_path.c_str()) == 0) {
            m_savedAs = m_path;
        } else if (int error = errno; !m_keepBeside) {
            return fail(FileProblem::Step::Name, m_path, error);
        } else {
            // A folder that took the name meanwhile is no file to replace.
            const bool taken = error == EISDIR || error == ENOTEMPTY || error == EEXIST;
            keepElsewhere(taken ? FileProblem::Step::Taken : FileProblem::Step::Name, taken ? 0 : error);
        }
    } else if (int error = renameNoReplace(m_temporaryPath.c_str(), m_path.c_str()); error == 0) {
        m_savedAs = m_path;
    } else if (m_keepBeside) {
        keepElsewhere(error == EEXIST ? FileProblem::Step::Taken : FileProblem::Step::Name,
                      error == EEXIST ? 0 : error);
    } else {
        return error == EEXIST ? fail(FileProblem::Step::Taken, m_path, 0)
                               : fail(FileProblem::Step::Name, m_path, error);
    }
    m_committed = true;
    m_file.reset();
    // The new name is durable once its folder is.
    if (Descriptor folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder)
        ::fsync(folder.get());
    return true;
}

void Output::keepElsewhere(FileProblem::Step why, int error)
{
    m_keptBecause = {why, m_path};
    m_keptBecauseError = error;
    // Where the name itself could not be given, another one would fail the same way.
    if (why == FileProblem::Step::Taken) {
        const std::size_t slash = m_path.find_last_of('/');
        const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
        const std::string prefix = m_path.substr(0, m_path.size() - name.size());
        const std::size_t limit = nameLimit(m_folder);
        std::vector<std::string> tags;
        for (int number = 2; number < 1000; ++number)
            tags.push_back(std::to_string(number));
        // The hidden file's own six characters, which nothing else in the folder has.
        tags.push_back(m_temporaryPath.substr(m_temporaryPath.size() - 6));
        for (const std::string& tag : tags) {
            std::string candidate = prefix + taggedName(name, tag, limit);
            int failed = renameNoReplace(m_temporaryPath.c_str(), candidate.c_str());
            if (failed == 0) {
                m_savedAs = std::move(candidate);
                return;
            }
            if (failed != EEXIST)
                break;
        }
    }
    // No free name could be given: the whole file stays, under its hidden name.
    m_savedAs = m_temporaryPath;
}

void Output::discard()
{
    if (m_toStandardOutput || m_committed || m_temporaryPath.empty())
        return;
    if (m_keepPartial && m_written > 0) {
        std::string partial = m_path + ".partial";
        ::fchmod(m_file.get(), 0666 & ~fileModeMask());
        int error = m_force ? (::rename(m_temporaryPath.c_str(), partial.c_str()) == 0 ? 0 : errno)
                            : renameNoReplace(m_temporaryPath.c_str(), partial.c_str());
        if (error == 0) {
            m_keptAs = partial;
        } else {
            m_notKeptAs = partial;
            m_partialError = error;
            ::unlink(m_temporaryPath.c_str());
        }
    } else {
        ::unlink(m_temporaryPath.c_str());
    }
    m_file.reset();
    m_temporaryPath.clear();
}

} // namespace receiver
