// The window in the desktop's language: its own translation and Qt's (the file
// dialog's and the standard buttons' words), for the system's locale.
#pragma once

class QCoreApplication;

// Installs both translators, owned by the application; a language without a
// translation leaves the texts as written.
void installTranslations(QCoreApplication& application);
