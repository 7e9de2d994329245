// The framework's files: the file search, the exclusive open and its causes,
// reading, the cause texts and the trace.
#include "files.h"
#include "open_file_limit.h"
#include "seam_restorer.h"
#include "stderr_capture.h"

#include "filestream/filestream.h"
#include "mfc/afxfile.h"
#include "mfc/afxtrace.h"
#include "mfc/winbase.h"
#include "os/seam.h"
#include "os/trace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using filestream::LargestLength;
using filestream::PieceSize;
namespace fs = std::filesystem;

namespace {

// The buffer starts full of 0xAA, so a message left without its terminating zero would come back
// with those bytes in it and fail the comparison. The room counts the terminator: 255 leaves 254
// bytes for text.
std::string messageOf(const CFileException& error, UINT room = 255)
{
    std::string buffer(room, '\xAA');
    error.GetErrorMessage(buffer.data(), room);
    return buffer.c_str();
}

// Steps from lead byte to lead byte and fails when the last character runs past the end, which is
// how a cut inside a character shows. 無 cut to two bytes has a lead that announces three, and 0 +
// 3 > 2.
bool isWholeUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = text[i];
        // The lead byte's high bits give the width: 110 starts two bytes, 1110 three, and whatever
        // remains counts as four. The first byte of 無 is 0xE7, and 0xE7 >> 4 is 0xE, so three.
        const std::size_t width = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        if (i + width > text.size())
            return false;
        i += width;
    }
    return true;
}

} // namespace

TEST(CFileException, CauseTextsNameTheFileOrAnUnnamedOne)
{
    // Indexed by the cause's number, so the order here must stay that of the causes from none to
    // endOfFile; a cause added between them needs its text at the same place.
    const char* const texts[] = {
        "無錯誤產生.",
        "當存取 f.bin 時發生不可知的錯誤.",
        "沒有找到 f.bin .",
        "f.bin 包含非合法路徑.",
        "f.bin 無法開啟,因為已開啟太多檔案.",
        "存取 f.bin 遭受拒絕.",
        "一不合法檔案代碼與 f.bin 有關聯.",
        "f.bin 無法被移除因為它是使用中目錄.",
        "f.bin 無法產生因為目錄空間已滿.",
        " f.bin 搜尋失敗",
        "當存取 f.bin 時產生硬體輸出入錯誤.",
        "當存取 f.bin 時發生分享違反(Sharing Violation).",
        "當存取 f.bin 時有產生鎖定違反(Locking Violation).",
        "當存取 f.bin 時磁碟空間已滿.",
        "試圖存取超過 f.bin 之檔尾.",
    };
    for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause)
        EXPECT_EQ(messageOf(CFileException(cause, 0, "f.bin")), texts[cause]) << cause;

    EXPECT_EQ(messageOf(CFileException(CFileException::generic, EOVERFLOW)), "當存取 未命名檔案 時發生不可知的錯誤.");
    // A name is a value: a format sequence in it stays as typed.
    EXPECT_EQ(messageOf(CFileException(CFileException::accessDenied, EACCES, "%1%s")), "存取 %1%s 遭受拒絕.");
}

// The text before the name takes 10 bytes and the space after it one, so a name of 240 ends at 251
// and 時 fills 252 to 254. With 241 or 242 that character no longer fits, and the cut falls at 252
// or 253; with 300 it falls inside the name, at 254.
TEST(CFileException, LongMessagesAreCutOnACharacterBoundary)
{
    // With these names the last character that fits ends at byte 254, or the
    // limit falls one or two bytes into a three-byte character, or into the name.
    for (std::size_t nameLength : {240u, 241u, 242u, 300u}) {
        const std::string name(nameLength, 'n');
        const std::string whole = "當存取 " + name + " 時發生不可知的錯誤.";
        const std::string cut = messageOf(CFileException(CFileException::generic, 0, name.c_str()));
        EXPECT_LE(cut.size(), 254u) << nameLength;
        // At most two bytes of a three-byte character can be given up, so a shorter result would
        // mean that more was dropped than needed.
        EXPECT_GE(cut.size(), 252u) << nameLength;
        EXPECT_TRUE(isWholeUtf8(cut)) << nameLength;
        // What is left must be the beginning of the full message, with no ellipsis or other ending
        // put in.
        EXPECT_EQ(whole.compare(0, cut.size(), cut), 0) << nameLength;
    }
    // Room for 4 means three bytes of text: "x " takes two and the next character needs three, so
    // it is left out. 無 alone fits exactly, and with room for 3 nothing does, which gives an empty
    // text, still terminated.
    EXPECT_EQ(messageOf(CFileException(CFileException::badPath, 0, "x"), 4), "x ");
    EXPECT_EQ(messageOf(CFileException(CFileException::none), 4), "無");
    EXPECT_EQ(messageOf(CFileException(CFileException::none), 3), "");
}

TEST(CFileException, SystemErrorsFallIntoTheirCauses)
{
    // Only the number is known here, so ENOENT means a missing file; Open can tell a missing
    // folder apart and reports badPath with the same code. The last three have no cause of their
    // own and fall to generic.
    const std::pair<int, int> cases[] = {
        {ENOENT, CFileException::fileNotFound},
        {ENOTDIR, CFileException::badPath},
        {ELOOP, CFileException::badPath},
        {ENAMETOOLONG, CFileException::badPath},
        {EMFILE, CFileException::tooManyOpenFiles},
        {ENFILE, CFileException::tooManyOpenFiles},
        {EACCES, CFileException::accessDenied},
        {EPERM, CFileException::accessDenied},
        {EISDIR, CFileException::accessDenied},
        {EBADF, CFileException::invalidFile},
        {EWOULDBLOCK, CFileException::sharingViolation},
        {ENOSPC, CFileException::diskFull},
        {EIO, CFileException::hardIO},
        {EOVERFLOW, CFileException::generic},
        {ENOMEM, CFileException::generic},
        {EXDEV, CFileException::generic},
    };
    for (auto [error, cause] : cases)
        EXPECT_EQ(CFileException::OsErrorToException(error), cause) << std::strerror(error);
}

class FileOpen : public ::testing::Test {
protected:
    struct Outcome {
        BOOL opened;
        int cause;
        LONG osError;
        std::string recordedName;
    };

    // Each call uses a fresh file and exception, so no cause is carried over from an earlier case.
    // The results are copied out because both objects end with the call.
    Outcome open(const std::string& name)
    {
        CFile file;
        CFileException error;
        const BOOL opened = file.Open(name.c_str(), CFile::modeRead | CFile::typeBinary, &error);
        return {opened, error.m_cause, error.m_lOsError, error.m_strFileName.str()};
    }

    TempDir m_dir;
};

TEST_F(FileOpen, FailuresNameTheirCauseAndTheSystemsCode)
{
    writeFile(m_dir / "file", {1, 2, 3});
    fs::create_directory(m_dir / "folder");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    // A link that points to itself never resolves, which gives ELOOP.
    fs::create_symlink("loop", m_dir / "loop");
    // Matches both patterns below, so they are refused for their wildcards and not because nothing
    // fits them.
    writeFile(m_dir / "a.bin", {1});

    // Cause and system code are checked apart because neither follows from the other: a missing
    // file and a missing folder share ENOENT but differ in cause. The folder, the FIFO and the
    // device get EACCES for not being regular files, whatever their permissions.
    struct Case {
        std::string name;
        int cause;
        int osError;
    } cases[] = {
        {(m_dir / "missing").string(), CFileException::fileNotFound, ENOENT},
        {(m_dir / "no-folder" / "file").string(), CFileException::badPath, ENOENT},
        {(m_dir / "file" / "below").string(), CFileException::badPath, ENOTDIR},
        {(m_dir / "a.*").string(), CFileException::badPath, EINVAL},
        {(m_dir / "?.bin").string(), CFileException::badPath, EINVAL},
        {(m_dir / "loop").string(), CFileException::badPath, ELOOP},
        {(m_dir / std::string(300, 'x')).string(), CFileException::badPath, ENAMETOOLONG},
        {(m_dir / "folder").string(), CFileException::accessDenied, EACCES},
        // A FIFO without a writer would block a plain open for ever.
        {(m_dir / "fifo").string(), CFileException::accessDenied, EACCES},
        {"/dev/zero", CFileException::accessDenied, EACCES},
    };
    for (const Case& c : cases) {
        const Outcome outcome = open(c.name);
        EXPECT_FALSE(outcome.opened) << c.name;
        EXPECT_EQ(outcome.cause, c.cause) << c.name;
        EXPECT_EQ(outcome.osError, c.osError) << c.name;
        EXPECT_EQ(outcome.recordedName, c.name);
    }
    // Shows that the helper can open a plain file, so the refusals above come from the names.
    EXPECT_TRUE(open((m_dir / "file").string()).opened);
}

TEST_F(FileOpen, AFileHeldByAnotherProgramIsASharingViolationAndOursKeepsOthersOut)
{
    const fs::path path = m_dir / "held";
    writeFile(path, {1});
    // flock belongs to the open file, not to the process, so a second descriptor opened here
    // conflicts just as another program's would.
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    Outcome outcome = open(path.string());
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.cause, CFileException::sharingViolation);
    EXPECT_EQ(outcome.osError, EWOULDBLOCK);
    ::close(other);

    CFile ours;
    ASSERT_TRUE(ours.Open(path.c_str(), CFile::modeRead | CFile::typeBinary));
    // The lock is advisory: this plain open succeeds while ours is held, and only the lock attempt
    // is turned away. Even a shared lock is refused, so ours must be exclusive.
    const int another = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(another, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(open(path.string()).cause, CFileException::sharingViolation);
    ours.Close();
    // Closing must release the lock; the same descriptor that was refused before now gets it.
    EXPECT_EQ(::flock(another, LOCK_SH | LOCK_NB), 0);
    ::close(another);
}

TEST_F(FileOpen, TooManyOpenFiles)
{
    // Written before the limit is lowered, since creating the file needs a descriptor too.
    writeFile(m_dir / "file", {1});
    Outcome outcome;
    {
        // The next open has no descriptor left.
        const OpenFileLimit limit(OpenFileLimit::leavingFree(0));
        ASSERT_TRUE(limit.lowered());
        outcome = open((m_dir / "file").string());
    }
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.cause, CFileException::tooManyOpenFiles);
    EXPECT_EQ(outcome.osError, EMFILE);
}

TEST(CFile, LengthMustFitInThirtyTwoBits)
{
    TempDir dir;
    // Sparse files have their length without the data, so these huge ones take hardly any disk
    // space.
    makeSparseFile(dir / "largest", LargestLength);
    makeSparseFile(dir / "too-long", LargestLength + 1);

    CFile largest;
    ASSERT_TRUE(largest.Open((dir / "largest").c_str(), CFile::modeRead | CFile::typeBinary));
    EXPECT_EQ(largest.GetLength(), LargestLength);

    CFile tooLong;
    // Opening doesn't look at the length: the file one byte too long opens, and only GetLength
    // refuses it.
    ASSERT_TRUE(tooLong.Open((dir / "too-long").c_str(), CFile::modeRead | CFile::typeBinary));
    try {
        tooLong.GetLength();
        ADD_FAILURE() << "no exception";
    } catch (CFileException* error) {
        // The exception arrives as a pointer, and whoever catches it must call Delete once done
        // with its fields.
        EXPECT_EQ(error->m_cause, CFileException::generic);
        EXPECT_TRUE(error->m_strFileName.IsEmpty());
        error->Delete();
    }
}

TEST(CFile, ReadFailureThrowsTheCauseAndTheSystemsCodeWithoutAName)
{
    TempDir dir;
    writeFile(dir / "file", patternBytes(5000));
    CFile file;
    ASSERT_TRUE(file.Open((dir / "file").c_str(), CFile::modeRead | CFile::typeBinary));
    BYTE buffer[PieceSize];
    EXPECT_EQ(file.Read(buffer, PieceSize), PieceSize);

    {
        SeamRestorer realReadAfterwards;
        // Replaces the system's read for this block only; the restorer above puts the real one
        // back, also when the block is left by an exception.
        os::systemCalls().read = [](int, void*, size_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
        try {
            file.Read(buffer, PieceSize);
            ADD_FAILURE() << "no exception";
        } catch (CFileException* error) {
            EXPECT_EQ(error->m_cause, CFileException::hardIO);
            EXPECT_EQ(error->m_lOsError, EIO);
            EXPECT_TRUE(error->m_strFileName.IsEmpty());
            error->Delete();
        }
    }
    // The failed call never reached the file, so reading goes on right after the first piece: the
    // rest of the 5000 bytes, then 0 for the end.
    EXPECT_EQ(file.Read(buffer, PieceSize), 5000 - PieceSize);
    EXPECT_EQ(file.Read(buffer, PieceSize), 0u);
}

class FindFirstFile : public ::testing::Test {
protected:
    // Closes each search that succeeds, so a case leaves no handle open for the next.
    bool finds(const std::string& name)
    {
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA(name.c_str(), &data);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        EXPECT_TRUE(FindClose(search));
        return true;
    }
    std::string in(const std::string& name) const { return (m_dir / name).string(); }

    TempDir m_dir;
};

TEST_F(FindFirstFile, OnlyStarAndQuestionMarkAreWildcardsInTheLastComponent)
{
    writeFile(m_dir / "a.bin", {1});
    writeFile(m_dir / "[b].bin", {1});
    writeFile(m_dir / "c\\d", {1});
    fs::create_directory(m_dir / "folder");
    fs::create_symlink("nowhere", m_dir / "dangling");

    // Brackets and backslashes are plain characters here, unlike in shell patterns: "\a.bin" does
    // not find a.bin. A question mark needs one character, so "a.bin?" finds nothing. A dangling
    // link counts as found because the link itself exists, and "folder/" fails because nothing
    // follows the slash.
    const std::pair<std::string, bool> cases[] = {
        {in("a.bin"), true},    {in("folder"), true},       {in("dangling"), true}, {in("dang*"), true},
        {in("*.bin"), true},    {in("?.bin"), true},        {in("a*"), true},       {in("*"), true},
        {in("a.bin?"), false},  {in("b*"), false},          {in("[a].bin"), false}, {in("[b].bin"), true},
        {in("[b]*"), true},     {in("c\\d"), true},         {in("c\\?"), true},     {in("\\a.bin"), false},
        {in("missing"), false}, {in("fold*/a.bin"), false}, {in("folder/"), false}, {"", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(finds(name), expected) << name;

    EXPECT_EQ(FindFirstFileA(in("missing").c_str(), nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
}

TEST_F(FindFirstFile, RelativeNamesResolveAgainstTheCurrentFolder)
{
    writeFile(m_dir / "here.bin", {1});
    // The current folder belongs to the whole process, so it is put back before anything is
    // checked, and the results wait in variables until then.
    const fs::path saved = fs::current_path();
    fs::current_path(m_dir.path());
    const bool plain = finds("here.bin");
    const bool pattern = finds("h*");
    const bool dotted = finds("./here.bin");
    fs::current_path(saved);
    EXPECT_TRUE(plain);
    EXPECT_TRUE(pattern);
    EXPECT_TRUE(dotted);
}

TEST(Trace, WritesLongLinesWholeAndTakesValuesAsValues)
{
    const std::string longName(3000, 'n');
    StderrCapture capture;
    TRACE("start\n\tFile name = %s\n\tm_cause = %d\n", longName.c_str(), 3);
    // The value holds format sequences of its own; they must come out as typed and not be expanded
    // a second time.
    TRACE("%s\n", "%s%n%d");
    EXPECT_EQ(capture.text(), "start\n\tFile name = " + longName + "\n\tm_cause = 3\n%s%n%d\n");
}
