#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

/// A snapshot of a document's title and body taken before an agent turn, so the user can restore it.
struct DocumentCheckpoint
{
    QUuid id;
    QUuid documentId;
    QString content;
    QString title;
    QDateTime createdAt;
    QString promptPreview;

    /// Makes a checkpoint from all of its fields.
    DocumentCheckpoint(QUuid id, QUuid documentId, QString content, QString title, QDateTime createdAt,
                       QString promptPreview);

    /// A checkpoint with a fresh id, taken now, whose preview is the start of the user's request.
    static DocumentCheckpoint make(const QUuid &documentId, const QString &content, const QString &title,
                                   const QString &request);

    /// The first 50 user-perceived characters (grapheme clusters) of a request.
    static QString previewOf(const QString &request);
};
