#pragma once

#include "Models/TranscriptProcessingOption.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

/// The texts of one transcript run: the system text that gives the model its instructions and an account of the
/// library, and the user text that carries the transcript.
namespace TranscriptPrompt {
/// The built-in instructions, used when the backend has no "autonomous_agent" prompt.
QString builtInPrompt();

/// One entry of a listing: a document or folder by name and id.
struct ListedItem
{
    QString name;
    QUuid id;
};

/// What the system text says of the run.
struct Context
{
    QString prompt;
    QString sourceTitle;
    QUuid sourceId;
    QString sourceFolderPath;
    /// The documents to list, at most the first 20 of the library's list.
    QList<ListedItem> documents;
    QList<ListedItem> folders;
    QSet<TranscriptProcessingOption> options;
    /// The user's transcript preferences, a block beginning "USER PREFERENCES FOR TRANSCRIPT PROCESSING:".
    QString preferences;
};

/// How many documents the system text lists at most.
constexpr qsizetype listedDocumentLimit = 20;

/// The lines of the chosen options in their fixed order, each after a line break; empty for no option.
QString processingMode(const QSet<TranscriptProcessingOption> &options);
/// The whole system text.
QString systemText(const Context &context);
/// The user text: the transcript between "---" lines, its duration in whole seconds and the recording time as
/// written (DateText::standard).
QString userText(const QString &transcript, double durationSeconds, const QString &recordedAt);
} // namespace TranscriptPrompt
