#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

/// One document as the backend holds it, read for the command bar's reading commands.
struct CloudDocument
{
    QString id;
    QString title;
    QString content;
    QDateTime updatedAt;

    bool operator==(const CloudDocument &) const = default;
};

/// The document whose title shares the most words with the wanted title: 3 per equal word, 1 per word
/// inside the other, over every pair; the first of the best, and only above a score of 1.
std::optional<CloudDocument> findCloudDocument(const QString &title, const QList<CloudDocument> &documents);
