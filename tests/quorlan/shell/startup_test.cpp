// InitInstance: Windows Sockets first, then the dialog; the program ends with it.
#include "Quorlan.h"
#include "mfc/afxsock.h"
#include "mfc/detail/dialog_window.h"
#include "mfc/detail/framework_calls.h"
#include "seam_restorer.h"
#include "shell_support.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {
// The dialog on screen, if there is one.
QWidget* shownDialog()
{
    // A message box is a top-level widget as well, so the cast picks out dialog windows, and
    // hidden ones are passed over.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<mfc::detail::DialogWindow*>(w) && w->isVisible())
            return w;
    return nullptr;
}
} // namespace

// Runs first: once sockets have started in a process, they stay started.
TEST(Startup, WhenSocketsFailOnlyString103IsShownAndNoDialog)
{
    // Must exist before InitInstance runs, because the box it shows is modal and somebody has to
    // answer it.
    BoxWatch boxes;
    BOOL result = TRUE;
    {
        // The inner scope limits the failing socket start to this one call, so that the next test
        // can start sockets for real.
        testsupport::TableRestorer restorer(mfc::detail::frameworkCalls());
        mfc::detail::frameworkCalls().startSockets = [] { return false; };
        result = theApp.InitInstance();
    }

    EXPECT_EQ(result, FALSE);
    ASSERT_EQ(boxes.seen.size(), 1u);
    const SeenBox& box = boxes.seen[0];
    EXPECT_EQ(box.text, QString::fromUtf8("Windows sockets 啟始失敗。"));
    EXPECT_EQ(box.caption, QString::fromUtf8(theApp.m_pszAppName));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.otherVisibleWindows, 0);
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST(Startup, TheDialogRunsAsTheMainWindowAndItsEndEndsInitInstance)
{
    CWnd* mainWhileShown = nullptr;
    // A QPointer turns null when its widget is destroyed, which lets the end of the test ask
    // whether the window is gone without touching a dead pointer.
    QPointer<QWidget> dialogWindow;
    QTimer poll;
    poll.setInterval(std::chrono::milliseconds(5));
    // InitInstance doesn't return while the dialog is up, so the checks run from a timer inside
    // its modal loop, trying again until the dialog is active.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = shownDialog();
        if (!dialog || !QTest::qWaitForWindowActive(dialog, 5000))
            return;
        poll.stop();
        // Taken now, because m_pMainWnd is null again once InitInstance has returned.
        mainWhileShown = theApp.m_pMainWnd;
        dialogWindow = dialog;
        EXPECT_EQ(mfc::detail::widget(mainWhileShown->m_hWnd), dialog);
        EXPECT_EQ(focusedId(), 1001);
        // Escape ends the dialog, so it comes after every check that needs the window.
        press(dialog, Qt::Key_Escape);
    });
    poll.start();
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_NE(mainWhileShown, nullptr);
    EXPECT_TRUE(dialogWindow.isNull()); // the window has gone with the dialog
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(shownDialog(), nullptr);
}
