#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

/// How an attachment's content relates to its file, as the file text extraction reports it.
enum class AttachmentStatus { fullText, summarized, chunkedSummary };

/// Every status, in declaration order.
inline QList<AttachmentStatus> allAttachmentStatuses()
{
    return {AttachmentStatus::fullText, AttachmentStatus::summarized, AttachmentStatus::chunkedSummary};
}

/// The stored text of a status (its case name).
inline QString rawValue(AttachmentStatus status)
{
    switch (status) {
    case AttachmentStatus::fullText:
        return QStringLiteral("fullText");
    case AttachmentStatus::summarized:
        return QStringLiteral("summarized");
    case AttachmentStatus::chunkedSummary:
        return QStringLiteral("chunkedSummary");
    }
    return {};
}

/// The status whose raw value is exactly the text; none otherwise.
inline std::optional<AttachmentStatus> attachmentStatusFromRawValue(const QString &text)
{
    for (AttachmentStatus status : allAttachmentStatuses()) {
        if (rawValue(status) == text)
            return status;
    }
    return std::nullopt;
}

/// Hashes by case.
inline size_t qHash(AttachmentStatus status, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(status), seed);
}

/// A file attached to an agent message, carried as text.
struct AgentAttachment
{
    QUuid id;
    /// The file's name (last component of its path).
    QString name;
    /// The text given to the model: the extracted text or a summary of it, as status says.
    QString content;
    /// The file name's extension in lower case, without the dot.
    QString type;
    AttachmentStatus status;
    /// Size of the file's full text; none for attachments made from the sidebar's attached files.
    std::optional<qint64> originalSize;

    /// Makes an attachment from all of its fields.
    AgentAttachment(QUuid id, QString name, QString content, QString type, AttachmentStatus status,
                    std::optional<qint64> originalSize)
        : id(id)
        , name(std::move(name))
        , content(std::move(content))
        , type(std::move(type))
        , status(status)
        , originalSize(originalSize)
    {
    }
};
