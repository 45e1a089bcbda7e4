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
    /// True when originalText is the document's whole text as it was when the edit was proposed: such an edit
    /// replaces the whole text, and only while the text is still exactly that (an empty document too).
    bool replacesWholeDocument = false;

    /// Makes a diff from all of its fields.
    DocumentDiff(QUuid id, QUuid documentId, QString documentTitle, QString originalText, QString modifiedText,
                 QString explanation, bool replacesWholeDocument = false);

    /// The JSON object with one key per field, ids as upper-case UUID text; "replacesWholeDocument" only when
    /// true.
    QJsonObject toJson() const;
    /// Reads the JSON form; none when a key is missing, has the wrong type or an id is not UUID text (a missing
    /// "replacesWholeDocument" reads as false).
    static std::optional<DocumentDiff> fromJson(const QJsonObject &object);
};
