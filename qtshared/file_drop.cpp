#include "qtshared/file_drop.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>

namespace qtshared {

namespace {

using Kind = DroppedFile::Kind;

const QString UriList = QStringLiteral("text/uri-list");

// The URIs of a list: one a line, CRLF or LF, '#' starting a comment line.
QList<QByteArray> uriLines(const QByteArray& list)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (!uri.isEmpty() && !uri.startsWith('#'))
            lines.append(uri);
    }
    return lines;
}

bool isThisMachine(const QString& host)
{
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

DroppedFile localFile(const QByteArray& uri)
{
    const QUrl url = QUrl::fromEncoded(uri);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !isThisMachine(url.host()) || url.hasQuery() ||
        url.hasFragment())
        return {Kind::Refused, {}};
    // The file system names a file by bytes; a field holds text. Only a name
    // whose bytes are UTF-8 comes back to the same file from the field.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString path = QString::fromUtf8(bytes);
    if (!bytes.startsWith('/') || bytes.contains('\0') || path.toUtf8() != bytes)
        return {Kind::Refused, {}};
    return {Kind::LocalFile, path};
}

// A drop is taken as a copy: a move would let the file manager delete the file.
Qt::DropAction takenAs(const QDropEvent& drop)
{
    if (drop.possibleActions() & Qt::CopyAction)
        return Qt::CopyAction;
    if (drop.possibleActions() & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

class FileDropFilter : public QObject {
public:
    explicit FileDropFilter(QLineEdit* field) : QObject(field), m_field(field) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove && event->type() != QEvent::Drop)
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const DroppedFile file = droppedFile(*drop->mimeData());
        if (file.kind == Kind::NotFiles)
            return false;
        const Qt::DropAction action = takenAs(*drop);
        // A path the field would cut short names another file: refused too.
        if (file.kind == Kind::Refused || action == Qt::IgnoreAction || m_field->isReadOnly() ||
            file.path.size() > m_field->maxLength()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(action);
        drop->accept();
        if (event->type() == QEvent::Drop) {
            m_field->selectAll();
            m_field->insert(file.path);
        }
        return true;
    }

private:
    QLineEdit* m_field;
};

} // namespace

DroppedFile droppedFile(const QMimeData& data)
{
    QList<QByteArray> uris;
    if (data.hasFormat(UriList)) {
        uris = uriLines(data.data(UriList));
    } else if (data.hasText()) {
        uris = uriLines(data.text().toUtf8());
        for (const QByteArray& line : uris)
            if (!line.toLower().startsWith("file:"))
                return {};
        if (uris.isEmpty())
            return {};
    } else {
        return {};
    }
    if (uris.size() != 1)
        return {Kind::Refused, {}};
    return localFile(uris.front());
}

void acceptDroppedFile(QLineEdit* field)
{
    field->installEventFilter(new FileDropFilter(field));
}

} // namespace qtshared
