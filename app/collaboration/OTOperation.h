#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

/// The kind of one step of a text operation; named "insert", "delete" and "retain".
enum class OTOperationType { insert, del, retain };

/// The kind's raw text.
QString rawText(OTOperationType type);

/// The kind a raw text names exactly (case-sensitive); none for any other text.
std::optional<OTOperationType> otOperationTypeFromText(const QString &text);

/// One step of a text operation. Live editing exchanges whole texts, so nothing produces or applies these
/// yet; the record fixes the vocabulary and its JSON form. Equal when all four fields are equal.
struct OTOperation
{
    OTOperationType type = OTOperationType::retain;
    std::optional<qint64> position;
    std::optional<QString> content;
    std::optional<qint64> length;

    /// Reads {"type", "position"?, "content"?, "length"?}; a missing or unknown type or a field of the wrong
    /// JSON type throws BackendClientError, missing or null optional fields are absent.
    static OTOperation fromJson(const QJsonValue &json);
    /// The JSON form, leaving absent fields out.
    QJsonObject toJson() const;

    bool operator==(const OTOperation &) const = default;
};
