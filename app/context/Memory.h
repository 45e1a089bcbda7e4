#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

/// The kind of fact a memory records; raw values "style", "topic", "sources", "project", "pattern".
enum class MemoryType { Style, Topic, Sources, Project, Pattern };

QString rawValue(MemoryType type);
/// None for a text that is not one of the five raw values.
std::optional<MemoryType> memoryTypeFromRaw(const QString &raw);

/// One fact about the person who writes, made on this device.
struct Memory
{
    QUuid id;
    MemoryType type = MemoryType::Topic;
    QString content;
    /// The source document's id in upper-case text form.
    std::optional<QString> sourceDocumentId;
    double confidence = 0;
    QDateTime createdAt;

    /// The memory as JSON with its keys in the order "id", "type", "content", "sourceDocumentId" (left out when
    /// absent), "confidence", "createdAt"; the id in upper case, the date in ISO 8601 UTC with milliseconds.
    QByteArray toJson() const;
    /// A memory read from that form; none when a key is missing or of another type, or the type is unknown.
    static std::optional<Memory> fromJson(const QByteArray &json);
};

/// A short description of the user put into model requests.
struct UserContext
{
    QString summary;
    QStringList recentTopics;
    std::optional<QString> writingStyle;
    QStringList activeProjects;
    int memoryCount = 0;

    /// "User Profile: ", "Recent Topics: ", "Writing Style: ", "Active Projects: " lines; empty when nothing is known.
    QString formattedSummary() const;
};

/// The document id as the memories and the backend carry it.
QString documentIdText(const QUuid &id);
