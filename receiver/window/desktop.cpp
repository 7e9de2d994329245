/*
 * Builds two D-Bus method calls by hand and sends them asynchronously, so that the window's thread
 * never blocks on another program's reply. The notification's reply is ignored, while the file
 * manager's is watched, because an error there leads to opening the folder instead.
 */
#include "desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>

namespace desktop {

void notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QGuiApplication::applicationDisplayName() << 0u << QGuiApplication::desktopFileName() << summary << body
         << QStringList() << QVariantMap() << -1;
    // No answer is awaited: a desktop without the service simply shows nothing.
    bus.asyncCall(call);
}

void showInFolder(const QString& path, QObject* context)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, not paths, and a startup id, left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // As a child of 'context' the watcher dies with it, and the fallback then no longer runs. The
    // lambda copies 'folder' because it outlives this call.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, folder] {
        if (watcher->isError())
            QDesktopServices::openUrl(folder);
        // Deleted later, since this runs inside the watcher's own signal.
        watcher->deleteLater();
    });
}

} // namespace desktop
