// The desktop's services the window uses over the session bus, each without
// waiting for an answer: a notification, and a file shown in its folder.
// Without a session bus (or a service on it), a notification is dropped and the
// folder is opened the plain way.
#pragma once

#include <QString>

class QObject;

namespace desktop {

// Through org.freedesktop.Notifications; nothing when no service answers.
void notify(const QString& summary, const QString& body);

// The file selected in the desktop's file manager (org.freedesktop.FileManager1),
// else its folder opened with the desktop's default handler. 'context' owns the
// wait for the file manager's answer.
void showInFolder(const QString& path, QObject* context);

} // namespace desktop
