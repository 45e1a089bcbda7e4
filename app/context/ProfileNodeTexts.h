#pragma once

#include "app/context/StyleAnalysis.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

/// What a writing analyst's reply says about the writer, cleaned to bounded data.
struct ProfileInsights
{
    QStringList vocabularyPreferences;
    QString styleNotes;
    QStringList topicInterests;
};

/// The markdown of the writing profile's notes and the analyst prompt.
namespace ProfileNodeTexts {
inline const QString profilePath = QStringLiteral("/writingStyle/profile.md");
inline const QString tonePath = QStringLiteral("/writingStyle/tone.md");
inline const QString vocabularyPath = QStringLiteral("/writingStyle/vocabulary.md");
inline const QString topicsPath = QStringLiteral("/interests/topics.md");
inline constexpr qsizetype promptExcerptLength = 2000;
inline constexpr qsizetype maxListEntries = 50;
inline constexpr qsizetype maxEntryLength = 200;
inline constexpr qsizetype maxStyleNotesLength = 1000;

QString styleProfile(const StyleAnalysis &analysis, const QDateTime &now);
QString toneNote(const StyleAnalysis &analysis);
/// "## Recent Topics" with one "- " line per topic.
QString recentTopics(const QStringList &topics);
QString analystPrompt(const QString &title, const QString &text, const StyleAnalysis &analysis);
QString analystInstructions();
/// The JSON object between the reply's first "{" and last "}" (or the whole reply); none when it is not one.
std::optional<ProfileInsights> insightsFromReply(const QString &reply);
QString vocabulary(const QStringList &entries);
/// The profile with one more style notes section: the new notes.
QString withStyleNotes(const QString &profile, const QString &notes);
QString extractedTopics(const QStringList &topics);
} // namespace ProfileNodeTexts
