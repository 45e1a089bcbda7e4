#pragma once

#include <QString>

#include <optional>

class Document;

/// What a body file holds, read as UTF-8.
struct BodyFile
{
    /// `missing` only when nothing is at the path; a file there that cannot be opened or read whole is
    /// `unreadable`, never taken for a new body.
    enum class State { missing, text, notUtf8, unreadable };
    State state = State::missing;
    QString text;
};

/// The body file at the path; runs on any thread.
BodyFile inspectBodyFile(const QString &path);
/// Moves a body file that cannot be read as UTF-8 aside as "<id>.unreadable-<time>.md" in its folder, so that
/// no write ever replaces it; gives the new path, none when it could not be moved. Runs on any thread.
std::optional<QString> moveUnreadableAside(const QString &path);

/// What the document's body holds: the newest text handed to the background writer while one waits or is being
/// written (the file will hold it), else the body file. Main thread.
BodyFile inspectDocumentBody(const Document &document);
/// The document's body read as UTF-8 text (inspectDocumentBody); none when it is missing, unreadable or not UTF-8.
/// Main thread.
std::optional<QString> readDocumentBody(const Document &document);
/// The body file at the path read the same way; runs on any thread.
std::optional<QString> readBodyFile(const QString &path);
