#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

void install(QCoreApplication& application, const QString& name, const QString& folder)
{
    auto* translator = new QTranslator(&application);
    if (translator->load(QLocale::system(), name, QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void installTranslations(QCoreApplication& application)
{
    // Qt's own come with the system's Qt; the window's are built into the
    // program (see CMakeLists.txt), so the program carries them wherever it runs.
    install(application, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // The sources' own plural forms first, for every language: the last
    // installed is asked first, so a language's own forms win where it has them.
    auto* english = new QTranslator(&application);
    if (english->load(QStringLiteral("filestream-receive-qt_en"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(english);
    else
        delete english;
    install(application, QStringLiteral("filestream-receive-qt"), QStringLiteral(":/i18n"));
}
