// The window's desktop parts against a real session bus that the test's
// command line starts (dbus-run-session): services on it that record the
// notification and the Show in folder calls they receive, the folder opened
// the plain way when no file manager answers, and the settings kept in a
// private XDG_CONFIG_HOME (the toolkit's Qt entry makes one for each program).
#include "event_loop.h"
#include "files.h"
#include "qt_test_main.h"
#include "receive_window_input.h"
#include "receiver_harness.h"
#include "receivewindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace testsupport;
using receivertest::namesIn;

// What a notification service is sent.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName, summary, body;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        calls.append({appName, summary, body});
        return uint(calls.size());
    }
};

// What a file manager is asked to show.
class FileManagerRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown.append(uris); }
};

// The desktop's default handler for a folder, as QDesktopServices calls it.
class FolderOpener : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

namespace {

// A service of its own on the session bus: its own connection, so that the
// window's calls go through the bus daemon as a real desktop's do.
class Service {
public:
    Service(const QString& name, const QString& path, QObject* object)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)), m_name(name)
    {
        EXPECT_TRUE(m_connection.isConnected()) << "no session bus: run the test under dbus-run-session";
        EXPECT_TRUE(m_connection.registerObject(path, object, QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(m_connection.registerService(name));
    }
    ~Service()
    {
        m_connection.unregisterService(m_name);
        QDBusConnection::disconnectFromBus(m_name);
    }

private:
    QDBusConnection m_connection;
    QString m_name;
};

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings go to the private folder the test is given, never the user's.
        ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr);
        QSettings().clear();
        QSettings().setValue(QStringLiteral("folder"), QString::fromStdString(dir.path().string()));
    }
    void TearDown() override { QSettings().clear(); }

    // Receives three bytes into 'name' in the test's folder.
    void receiveInto(ReceiveWindow& window, const std::string& name)
    {
        receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
        windowtest::fillRequest(window, QStringLiteral("127.0.0.1"), sender.port(), dir / name);
        window.receive();
        auto* status = window.findChild<QLabel*>("status");
        ASSERT_TRUE(pumpUntil([&] { return window.findChild<QPushButton*>("receive")->isEnabled(); }))
            << status->text().toStdString();
        ASSERT_TRUE(status->text().startsWith("Finished")) << status->text().toStdString();
    }

    TempDir dir;
};

TEST_F(Desktop, AWholeFileIsNotifiedWithItsNameAndPath)
{
    NotificationRecorder notifications;
    Service service(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                    &notifications);
    ReceiveWindow window;
    window.show();
    // The user has gone to another window meanwhile.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return elsewhere.isActiveWindow() && !window.isActiveWindow(); }));
    receiveInto(window, "photos.tar");

    ASSERT_TRUE(pumpUntil([&] { return !notifications.calls.isEmpty(); }, 10s)) << "no notification came";
    ASSERT_EQ(notifications.calls.size(), 1);
    EXPECT_EQ(notifications.calls[0].summary, QStringLiteral("Received photos.tar"));
    EXPECT_TRUE(notifications.calls[0].body.contains(QString::fromStdString((dir / "photos.tar").string())))
        << notifications.calls[0].body.toStdString();
    EXPECT_EQ(notifications.calls[0].appName, QGuiApplication::applicationDisplayName());
}

TEST_F(Desktop, ShowInFolderAsksTheFileManagerToShowTheFile)
{
    FileManagerRecorder fileManager;
    Service service(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                    &fileManager);
    FolderOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    ReceiveWindow window;
    window.show();
    receiveInto(window, "photos.tar");

    window.findChild<QPushButton*>("showInFolder")->click();
    ASSERT_TRUE(pumpUntil([&] { return !fileManager.shown.isEmpty(); }, 10s)) << "the file manager was not asked";
    EXPECT_EQ(fileManager.shown[0],
              QStringList{QUrl::fromLocalFile(QString::fromStdString((dir / "photos.tar").string())).toString()});
    // Its answer came: the folder is not opened a second way.
    pumpUntil([] { return false; }, 200ms);
    EXPECT_TRUE(opener.opened.isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(Desktop, WithoutAFileManagerShowInFolderOpensTheFolder)
{
    ASSERT_FALSE(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")));
    FolderOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    ReceiveWindow window;
    window.show();
    receiveInto(window, "photos.tar");

    window.findChild<QPushButton*>("showInFolder")->click();
    ASSERT_TRUE(pumpUntil([&] { return !opener.opened.isEmpty(); }, 30s)) << "the folder was not opened";
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir.path().string()))});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// The next window starts from what the last receive used.
TEST_F(Desktop, TheNextWindowRemembersTheSenderPortFolderAndKeepTrying)
{
    {
        ReceiveWindow window;
        window.show();
        window.findChild<QCheckBox*>("wait")->setChecked(false);
        receiveInto(window, "photos.tar");
    }
    ReceiveWindow next;
    auto* sender = next.findChild<QComboBox*>("sender");
    ASSERT_GE(sender->count(), 1);
    EXPECT_EQ(sender->itemText(0), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(sender->currentText(), QString());
    EXPECT_NE(next.findChild<QLineEdit*>("port")->text(), QStringLiteral("8686"));
    EXPECT_EQ(next.findChild<QLineEdit*>("path")->text().toStdString(), (dir / "received").string());
    EXPECT_FALSE(next.findChild<QCheckBox*>("wait")->isChecked());
    // Kept in the private folder's file, where the desktop keeps it.
    EXPECT_TRUE(QSettings().fileName().startsWith(QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME"))))
        << QSettings().fileName().toStdString();
}

} // namespace

static const RegisterQtTestProgram program({});

#include "desktop_test.moc"
