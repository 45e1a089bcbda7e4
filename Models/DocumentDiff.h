#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

/// One edit of one document proposed by the writing agent, waiting for the user's decision.
struct DocumentDiff
{
    QUuid id;
    QUuid documentId;
    QString documentTitle;
    QString originalText;
    QString modifiedText;
    QString explanation;

    /// Makes a diff from all of its fields.
    DocumentDiff(QUuid id, QUuid documentId, QString documentTitle, QString originalText, QString modifiedText,
                 QString explanation);

    /// The JSON object with one key per field, ids as upper-case UUID text.
    QJsonObject toJson() const;
    /// Reads the JSON form; none when a key is missing, has the wrong type or an id is not UUID text.
    static std::optional<DocumentDiff> fromJson(const QJsonObject &object);
};
