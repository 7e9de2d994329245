// What the window checks before it connects: each field's value read, and for
// each field that can't be used, the message shown beside it. Only the sender's
// name needs the network; that look-up is the window's, off the event loop.
#pragma once

#include "receiver/engine.h"

#include <QString>

#include <cstdint>
#include <optional>

struct TypedRequest {
    QString sender;
    QString port;
    QString path;
    bool replace = false;
    QString folder; // where a bare file name is saved
    QString expectedSha256 = {};
};

struct CheckedRequest {
    QString sender; // trimmed
    std::uint16_t port = 0;
    bool portFromSender = false; // "host:port" was typed: both fields are to show their part
    QString path;                // absolute, "~/" expanded, a bare name put in the folder
    // A message for each field that can't be used; empty when it can.
    QString senderProblem;
    QString portProblem;
    QString pathProblem;
    QString expectedSha256; // lowercase hex, or empty when none was given
    QString expectedProblem;

    bool usable() const
    {
        return senderProblem.isEmpty() && portProblem.isEmpty() && pathProblem.isEmpty() && expectedProblem.isEmpty();
    }
};

// Everything that can be known without the network: the sender as "host:port",
// an IPv6 address, an address with a leading zero in a part, the path through the
// engine's own check of OUTPUT: an empty sender, a port out of range, a folder
// that is missing or can't be written, an existing file without 'replace', a
// path that is a symbolic link or a folder.
CheckedRequest checkRequest(const TypedRequest& typed);

// The message beside the path field for OUTPUT as the engine's check found
// it (empty for Fine), whether the window checked or the engine, as it began.
QString outputProblem(receiver::OutputCheck::Kind kind, const QString& path);

// The message for a sender whose name does not resolve to an IPv4 address.
QString unresolvedSenderProblem(const QString& sender);
