// The window's SHA-256 on real widgets (offscreen) when its hashing falls
// behind the stream: data written still waits to be read back and hashed when
// the stream ends, and the digest shown is still that of every byte. The
// window is handed a hashing that is slow.
#include "event_loop.h"
#include "files.h"
#include "receive_window_input.h"
#include "receiver_harness.h"
#include "receivewindow.h"
#include "sha256.h"
#include "slow_hashing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

TEST(WindowDigest, IsOfTheWholeFileWhenHashingLagsBehind)
{
    TempDir dir;
    const std::vector<std::uint8_t> data = patternBytes(4 << 20);
    writeFile(dir / "sent", data);
    const std::string whole = sha256OfFile(dir / "sent");
    receivertest::Sender sender({{receivertest::streamBytes(std::uint32_t(data.size()), data)}});

    SlowHashing slow(100ms);
    ReceiveWindow window(slow);
    window.show();
    windowtest::fillRequest(window, QStringLiteral("127.0.0.1"), sender.port(), dir / "received.bin");
    auto* receive = window.findChild<QPushButton*>("receive");
    auto* status = window.findChild<QLabel*>("status");
    window.receive();
    ASSERT_TRUE(pumpUntil([&] { return receive->isEnabled(); })) << status->text().toStdString();
    EXPECT_GT(slow.delayedUpdates(), 1) << "the hashing was not held back";
    EXPECT_TRUE(status->text().startsWith(QLatin1String("Finished."))) << status->text().toStdString();
    EXPECT_TRUE(readFile(dir / "received.bin") == data);
    EXPECT_EQ(window.findChild<QLineEdit*>("sha256")->text().toStdString(), whole);
}

} // namespace
