#include "requestcheck.h"

#include "receiver/engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString checkPort(const QString& text, std::uint16_t& port)
{
    bool isNumber = false;
    const uint value = text.trimmed().toUInt(&isNumber);
    if (!isNumber || value < 1 || value > 65535)
        return QStringLiteral("The port is a number from 1 to 65535.");
    port = std::uint16_t(value);
    return {};
}

QString expandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The engine's own check of OUTPUT, told in the window's words.
QString checkPath(const QString& typed, bool replace, const QString& bareNamesFolder, QString& path)
{
    path = expandHome(typed.trimmed());
    if (path.isEmpty())
        return QStringLiteral("Type the path to save the file as.");
    // "photos.tar" means a file in the folder the field offered.
    if (QDir::isRelativePath(path) && !path.contains(QLatin1Char('/')) && path != QLatin1String(".") &&
        path != QLatin1String("..") && !bareNamesFolder.isEmpty())
        path = QDir(bareNamesFolder).filePath(path);
    if (QDir::isRelativePath(path))
        return QStringLiteral("Give the whole path, starting with / or ~/.");
    const QString folder = QFileInfo(path).absolutePath();
    using Kind = receiver::OutputCheck::Kind;
    switch (receiver::checkOutput(QFile::encodeName(path).toStdString(), replace).kind) {
    case Kind::Fine: return {};
    case Kind::NotAFileName: return QStringLiteral("%1 names no file: add a file name.").arg(path);
    case Kind::FolderMissing: return QStringLiteral("The folder %1 does not exist.").arg(folder);
    case Kind::FolderNotWritable: return QStringLiteral("The folder %1 can't be written to.").arg(folder);
    case Kind::Exists:
        return QStringLiteral("%1 exists: tick \"Replace a file of that name\" to replace it.").arg(path);
    case Kind::IsFolder: return QStringLiteral("%1 is a folder: add a file name.").arg(path);
    case Kind::IsSymlink: return QStringLiteral("%1 is a symbolic link: choose another name.").arg(path);
    case Kind::NameTooLong:
        return QStringLiteral("The name %1 is too long for the folder %2: choose a shorter one.")
            .arg(QFileInfo(path).fileName(), folder);
    }
    return {};
}

} // namespace

CheckedRequest checkRequest(const TypedRequest& typed)
{
    CheckedRequest checked;
    checked.sender = typed.sender.trimmed();
    if (checked.sender.isEmpty())
        checked.senderProblem = QStringLiteral("Type the sender's address or name.");
    checked.portProblem = checkPort(typed.port, checked.port);
    checked.pathProblem = checkPath(typed.path, typed.replace, typed.folder, checked.path);
    return checked;
}

QString unresolvedSenderProblem(const QString& sender)
{
    return QStringLiteral("No IPv4 address was found for %1.").arg(sender);
}
