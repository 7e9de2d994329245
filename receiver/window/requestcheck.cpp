/*
 * Turns the text typed in the window into a request, or into a message for each field that can't
 * be used. checkRequest drives it: it splits the sender first, since a port found there replaces
 * the one typed, then checks port, digest and path, the last through the engine. The helpers
 * return an empty string for success and hand their value back by reference. No state is kept
 * between calls, but the path check looks at the disk, so its answer holds only for the moment it
 * was made.
 */
#include "requestcheck.h"

#include "receiver/engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// 'port' is written only on success, so a refused text leaves the caller's value as it was: 0 in a
// new CheckedRequest.
QString checkPort(const QString& text, std::uint16_t& port)
{
    bool isNumber = false;
    const uint value = text.trimmed().toUInt(&isNumber);
    // Empty text and "-1" fail the conversion; "70000" converts and is stopped by the range. The
    // test must precede the narrowing below, which would turn 65536 into 0.
    if (!isNumber || value < 1 || value > 65535)
        return QCoreApplication::translate("RequestCheck", "The port is a number from 1 to 65535.");
    port = std::uint16_t(value);
    return {};
}

QString expandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) drops only the tilde, so with the home /home/u, "~/a.bin" becomes "/home/u/a.bin".
    // "~other/a.bin" is left alone and later refused as relative.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The engine's own check of OUTPUT, told in the window's words.
QString checkPath(const QString& typed, bool replace, const QString& bareNamesFolder, QString& path)
{
    // Expanded before the tests for a relative path, which would otherwise take "~" for a bare
    // file name.
    path = expandHome(typed.trimmed());
    if (path.isEmpty())
        return QCoreApplication::translate("RequestCheck", "Type the path to save the file as.");
    // "photos.tar" means a file in the folder the field offered.
    if (QDir::isRelativePath(path) && !path.contains(QLatin1Char('/')) && path != QLatin1String(".") &&
        path != QLatin1String("..") && !bareNamesFolder.isEmpty())
        path = QDir(bareNamesFolder).filePath(path);
    // Still relative here: "sub/a.bin", "." and "..", or a bare name when no folder was offered.
    // Refusing them keeps the result independent of the process's working directory.
    if (QDir::isRelativePath(path))
        return QCoreApplication::translate("RequestCheck", "Give the whole path, starting with / or ~/.");
    return outputProblem(receiver::checkOutput(QFile::encodeName(path).toStdString(), replace).kind, path);
}

} // namespace

QString outputProblem(receiver::OutputCheck::Kind kind, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    using Kind = receiver::OutputCheck::Kind;
    // There is no default label, so a compiler that warns of unhandled enumerators points here
    // when Kind grows.
    switch (kind) {
    case Kind::Fine: return {};
    case Kind::NotAFileName:
        return QCoreApplication::translate("RequestCheck", "%1 names no file: add a file name.").arg(path);
    case Kind::FolderMissing:
        return QCoreApplication::translate("RequestCheck", "The folder %1 does not exist.").arg(folder);
    case Kind::FolderNotWritable:
        return QCoreApplication::translate("RequestCheck", "The folder %1 can't be written to.").arg(folder);
    case Kind::Exists:
        return QCoreApplication::translate("RequestCheck",
                                           "%1 exists: tick \"Replace a file of that name\" to replace it.")
            .arg(path);
    case Kind::IsFolder:
        return QCoreApplication::translate("RequestCheck", "%1 is a folder: add a file name.").arg(path);
    case Kind::IsSymlink:
        return QCoreApplication::translate("RequestCheck", "%1 is a symbolic link: choose another name.").arg(path);
    // Both values go in through one arg() call: chained calls would also replace a "%2" that is
    // part of the file's name.
    case Kind::NameTooLong:
        return QCoreApplication::translate("RequestCheck",
                                           "The name %1 is too long for the folder %2: choose a shorter one.")
            .arg(QFileInfo(path).fileName(), folder);
    }
    return {};
}

// No problem ends the checks early, so one pass can fill the message of every field. The values
// may be set even beside a problem; usable() decides whether they count.
CheckedRequest checkRequest(const TypedRequest& typed)
{
    CheckedRequest checked;
    // A copy, because the sender's port may replace it: "nas:9000" with 80 in the port field gives
    // 9000.
    QString port = typed.port;
    // "host:port", as people write a sender, fills both fields; the engine
    // reads it as the command does.
    const receiver::SenderText sender = receiver::parseSender(typed.sender.toStdString());
    checked.sender = QString::fromStdString(sender.host);
    if (sender.kind == receiver::SenderText::Kind::BadPort) {
        checked.senderProblem =
            QCoreApplication::translate("RequestCheck", "%1 is no port number: give the port in the Port field.")
                .arg(QString::fromStdString(sender.portText));
    } else if (sender.port) {
        // Back to text, so that both sources of the port pass through the one range check in
        // checkPort.
        port = QString::number(*sender.port);
        checked.portFromSender = true;
    }
    // Left empty on purpose: the bad port's message stands, and the host checks can't overwrite
    // it.
    if (!checked.senderProblem.isEmpty()) {
    } else if (checked.sender.isEmpty()) {
        checked.senderProblem = QCoreApplication::translate("RequestCheck", "Type the sender's address or name.");
    } else {
        const receiver::HostCheck host = receiver::checkHost(checked.sender.toStdString());
        using Kind = receiver::HostCheck::Kind;
        // Other kinds leave the message empty, so a name that may not resolve passes here;
        // unresolvedSenderProblem words that failure after the look-up.
        if (host.kind == Kind::IPv6)
            checked.senderProblem = QCoreApplication::translate(
                                        "RequestCheck", "%1 is an IPv6 address; the senders listen on IPv4 only. Give "
                                                        "its IPv4 address or its name.")
                                        .arg(checked.sender);
        else if (host.kind == Kind::LeadingZero)
            checked.senderProblem = QCoreApplication::translate(
                                        "RequestCheck", "%1 has a part that starts with 0, which would be read as an "
                                                        "octal number. Write %2 if that is the address meant.")
                                        .arg(checked.sender, QString::fromStdString(host.corrected));
    }
    checked.portProblem = checkPort(port, checked.port);
    // Blanks alone count as no digest. Text that can't be read sets a problem instead of passing
    // as none, so a mistyped digest can't silently turn the comparison off.
    if (!typed.expectedSha256.trimmed().isEmpty()) {
        if (auto hex = receiver::parseSha256(typed.expectedSha256.toStdString()))
            checked.expectedSha256 = QString::fromStdString(*hex);
        else
            checked.expectedProblem = QCoreApplication::translate(
                "RequestCheck", "A SHA-256 is 64 hexadecimal digits (0-9, a-f); sha256sum's "
                                "whole line is taken too. Leave it empty to keep any file.");
    }
    checked.pathProblem = checkPath(typed.path, typed.replace, typed.folder, checked.path);
    return checked;
}

QString unresolvedSenderProblem(const QString& sender)
{
    return QCoreApplication::translate("RequestCheck", "No IPv4 address was found for %1.").arg(sender);
}
