// A file dropped from a file manager on a field that wants a file's name. File
// managers offer the dropped files as text/uri-list, often with text/plain
// holding the same file:// URIs, which a plain QLineEdit would insert as they
// are.
#pragma once

#include <QString>

class QLineEdit;
class QMimeData;

namespace qtshared {

struct DroppedFile {
    enum class Kind {
        NotFiles,  // text, or anything else that names no file: the field's own business
        LocalFile, // exactly one file of this machine: 'path'
        Refused,   // files, but not one local file the field could hold
    };
    Kind kind = Kind::NotFiles;
    QString path; // decoded, as the file system names it
};

// What a drop offers. One file:// URI of this machine (no host, localhost or
// this machine's name) is its path; several files, another scheme, another
// host, or a path that would not name the same file once decoded (not UTF-8,
// a NUL, relative, a query or fragment) is refused. Plain text is files only
// when every line of it is a file: URI.
DroppedFile droppedFile(const QMimeData& data);

// Makes 'field' take a dropped file as its whole text (an edit the user can
// undo) and refuse a drop of anything else that names files; text is dropped
// as the field always did.
void acceptDroppedFile(QLineEdit* field);

} // namespace qtshared
