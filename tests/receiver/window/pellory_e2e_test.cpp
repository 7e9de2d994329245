// The receiving window under a real X server, receiving what the form edition
// sends: the form listens once Button1 is pressed, and the window's request is
// typed and sent with Enter as a user does. A program of its own, as the form
// edition's layer and the dialog edition's may not share one.
#include "event_loop.h"
#include "pellory_form.h"
#include "qt_test_main.h"
#include "receive_window_input.h"
#include "receiver.h"
#include "receivewindow.h"
#include "sha256.h"

#include "filestream/filestream.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QWindow>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace windowtest;

namespace {

class WindowAndForm : public PelloryFormTest {
protected:
    void SetUp() override
    {
        PelloryFormTest::SetUp();
        window.show();
        ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    }

    QString status() const { return window.findChild<QLabel*>("status")->text(); }

    ReceiveWindow window;
};

TEST_F(WindowAndForm, ReceivesWhatTheFormEditionSendsAndShowsItsSha256)
{
    const std::vector<std::uint8_t> content = patternBytes(64 << 20, 9);
    const std::filesystem::path payload = fileWith(content), received = dir / "received.bin";
    setEdit1(payload.string());
    press();
    ASSERT_TRUE(pumpUntil([] { return listeningOn(filestream::ListeningPort); }));

    typeRequest(windowOf(window), filestream::ListeningPort, received);
    ASSERT_TRUE(pumpUntil([&] { return status().startsWith("Finished") || status().startsWith("Failed"); }))
        << status().toStdString();
    EXPECT_EQ(status().toStdString(), "Finished. Received 64.0 MiB (67,108,864 bytes) into " + received.string());
    QProgressBar* bar = window.findChild<QProgressBar*>("bar");
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(window.findChild<QLineEdit*>("sha256")->text().toStdString(), sha256OfFile(payload));
    EXPECT_EQ(readFile(received), content);
    EXPECT_TRUE(pumpUntil([] { return statusText() == "sent done"; }));
}

} // namespace

// The test runs on the private X server, with the form edition's application started as its program starts it.
static const RegisterQtTestProgram program({.start = [] { Application->Initialize(); }, .onRealDisplay = true});
