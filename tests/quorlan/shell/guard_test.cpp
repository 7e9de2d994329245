// The framework's guard around message handlers: an exception that escapes a
// handler is shown in a box, the command counts as handled, and the dialog goes on.
#include "Quorlan.h"
#include "QuorlanDlg.h"
#include "resource.h"
#include "shell_support.h"

#include "failing_allocation.h"
#include "files.h"
#include "filestream/filestream.h"
#include "mfc/afxfile.h"
#include "os/seam.h"
#include "receiver.h"
#include "seam_restorer.h"

#include <QLineEdit>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

using namespace shell;
using namespace testsupport;

namespace {

// Dialog 102 with a send button whose handler throws what the test gives it.
class ThrowingDlg : public CDialog {
public:
    ThrowingDlg() : CDialog(IDD_QUORLAN_DIALOG) {}
    // Must be set before the button is pressed: calling an empty std::function throws
    // std::bad_function_call, which would reach the guard in place of the intended exception.
    std::function<void()> thrower;
    int clicks = 0;

protected:
    void OnButtonSend()
    {
        // Counted before the throw, so a press is recorded even though the handler never returns
        // normally.
        ++clicks;
        thrower();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThrowingDlg, CDialog)
    ON_BN_CLICKED(IDC_BUTTON_SEND, OnButtonSend)
END_MESSAGE_MAP()

const QString ReadFailed = QString::fromUtf8("當存取 未命名檔案 時產生硬體輸出入錯誤.");
const QString Unknown = QString::fromUtf8("當存取 未命名檔案 時發生不可知的錯誤.");
const QString NoMemory = QString::fromUtf8("記憶體不足.");

} // namespace

// Framework exceptions are thrown as pointers, the MFC convention, while the standard ones are
// thrown by value, so the cases cover both forms a guard has to catch.
TEST(HandlerGuard, EachKindOfEscapingExceptionIsShownAndTheDialogGoesOn)
{
    struct Case {
        const char* name;
        std::function<void()> thrower;
        QString text;
        QMessageBox::Icon icon;
        // Selects the modality expected below: true means the box blocks the whole application,
        // false means it blocks only the dialog that owns it.
        bool systemModal;
    } cases[] = {
        {"file exception, read error", [] { throw new CFileException(CFileException::hardIO, EIO); }, ReadFailed,
         QMessageBox::Critical, false},
        {"file exception, generic", [] { throw new CFileException(CFileException::generic); }, Unknown,
         QMessageBox::Critical, false},
        {"memory exception", [] { throw new CMemoryException; }, NoMemory, QMessageBox::Warning, true},
        {"bad_alloc", [] { throw std::bad_alloc(); }, NoMemory, QMessageBox::Warning, true},
        {"an exception the framework doesn't know", [] { throw std::runtime_error("x"); },
         QString::fromUtf8("應用程式內部發生錯誤."), QMessageBox::Critical, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThrowingDlg dlg;
        dlg.thrower = c.thrower;
        theApp.m_pMainWnd = &dlg;
        // A new watch for each case, so that boxes.seen holds this case's boxes alone.
        BoxWatch boxes;
        QWidget* dialogWindow = nullptr;
        const INT_PTR result = runDialog(dlg, [&](QWidget* window) {
            dialogWindow = window;
            QTest::mouseClick(control(window, 1001), Qt::LeftButton);
            ASSERT_TRUE(window->isVisible());
            // Return reaches the same throwing handler again, so each case ends with two clicks
            // and two boxes, one from the mouse and one from the key.
            press(window, Qt::Key_Return); // the dialog still takes input
        });
        EXPECT_EQ(result, StillOpen);
        EXPECT_EQ(dlg.clicks, 2);
        ASSERT_EQ(boxes.seen.size(), 2u);
        const SeenBox& box = boxes.seen[0];
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.caption, QString::fromUtf8(theApp.m_pszAppName));
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_EQ(box.modality, c.systemModal ? Qt::ApplicationModal : Qt::WindowModal);
        EXPECT_EQ(box.parent, dialogWindow);
    }
}

// The same, end to end: the real send button, the real transfer and a real
// receiver on port 8686, with the failing call put in place of the system's.
class GuardedTransfer : public ::testing::Test {
protected:
    // Runs even when a fatal assertion ends the test early, so an armed failure that was not used
    // up cannot hit an allocation in a later test.
    void TearDown() override { disarmAllocationFailure(); }

    // Runs one press of the send button for path while a receiver reads.
    Received sendOnce(CQuorlanDlg& dlg, QWidget* window, const std::string& path)
    {
        qobject_cast<QLineEdit*>(control(window, 1000))->setText(QString::fromStdString(path));
        // Started before the click because the handler runs the transfer inside mouseClick and
        // occupies this thread; the receiver has to work alongside it.
        auto received = receiveInBackground();
        QTest::mouseClick(control(window, 1001), Qt::LeftButton);
        (void)dlg;
        // Blocks until the receiver has finished, so one transfer is over before the next begins.
        return received.get();
    }

    TempDir dir;
};

TEST_F(GuardedTransfer, FailuresTheSystemRaisesAreShownAndTheNextTransferWorks)
{
    const auto content = patternBytes(10000);
    writeFile(dir / "file", content);
    // 2^32 is 4,294,967,296, one more than an unsigned 32-bit value can hold. Being sparse, the
    // file has that length without its data filling the disk.
    makeSparseFile(dir / "huge", 1ull << 32);

    struct Case {
        const char* name;
        std::string file;
        std::function<void()> arm;
        QString text;
        QMessageBox::Icon icon;
        // Tells how far the transfer got: a failing read or buffer allocation comes after the
        // header has gone out, while the oversized file is refused before any byte is sent.
        std::size_t bytesReceived; // header included
    } cases[] = {
        {"a read fails", (dir / "file").string(),
         [] {
             // Fails every read made through the seam while it is installed; EIO leads to the same
             // text as the hardIO case above.
             os::systemCalls().read = [](int, void*, size_t) -> ssize_t {
                 errno = EIO;
                 return -1;
             };
         },
         ReadFailed, QMessageBox::Critical, filestream::HeaderWidth},
        {"no memory for the piece buffer", (dir / "file").string(), [] { failNextArrayOf(filestream::PieceSize); },
         NoMemory, QMessageBox::Warning, filestream::HeaderWidth},
        {"a file of 2^32 bytes", (dir / "huge").string(), [] {}, Unknown, QMessageBox::Critical, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQuorlanDlg dlg;
        theApp.m_pMainWnd = &dlg;
        BoxWatch boxes;
        Received failed, next;
        const INT_PTR result = runDialog(dlg, [&](QWidget* window) {
            {
                // The block ends before the second sendOnce, which needs working reads to deliver
                // the file.
                SeamRestorer realCallsForTheNext;
                c.arm();
                failed = sendOnce(dlg, window, c.file);
            }
            next = sendOnce(dlg, window, (dir / "file").string());
        });
        EXPECT_EQ(result, StillOpen);
        // Two presses but one box: the transfer that succeeds shows none.
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, c.text);
        EXPECT_EQ(boxes.seen[0].icon, c.icon);
        // Holds for the oversized file too, whose receiver connects and then gets 0 bytes.
        EXPECT_TRUE(failed.connected);
        EXPECT_EQ(failed.count, c.bytesReceived);
        // The dialog went on: the next press sends the whole file.
        EXPECT_EQ(next.bytes, streamOf(content));
        EXPECT_TRUE(next.closedBySender);
    }
}
