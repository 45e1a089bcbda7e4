#pragma once

#include "AIFeatures/InlineDiff.h"
#include "AIFeatures/WritingSuggestion.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace AIFeatures {

/// Completions shown after the caret of the markdown editor. The editor asks for ghostText on Tab and after each
/// change, accepts on Tab while it is non-empty and dismisses on Escape.
class GhostTextProviding
{
public:
    virtual ~GhostTextProviding() = default;
    /// The completion to show after the caret; none or empty when there is none.
    virtual std::optional<QString> ghostText() const = 0;
    /// Whether a completion is being worked out.
    virtual bool isGenerating() const = 0;
    virtual void acceptGhostText() = 0;
    virtual void dismissGhostText() = 0;
    /// The editor's whole text and the caret, in UTF-16 units, after every change of the text.
    virtual void editorTextDidChange(const QString &text, qint64 cursorPosition) = 0;
    /// Forgets any completion and any pending work.
    virtual void reset() = 0;
};

/// Proposed changes shown in the text. Nothing in the editor calls these yet.
class InlineDiffProviding
{
public:
    virtual ~InlineDiffProviding() = default;
    virtual QList<InlineDiff> pendingDiffs() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void proposeDiff(const InlineDiff &diff) = 0;
    virtual void acceptDiff(const QUuid &id) = 0;
    virtual void rejectDiff(const QUuid &id) = 0;
    virtual void acceptAllDiffs() = 0;
    virtual void rejectAllDiffs() = 0;
    virtual void clearDiffs() = 0;
};

/// Rated writing suggestions for the text.
class SuggestionProviding
{
public:
    virtual ~SuggestionProviding() = default;
    virtual QList<WritingSuggestion> currentSuggestions() const = 0;
    virtual bool isAnalyzing() const = 0;
    virtual void applySuggestion(const QUuid &id) = 0;
    virtual void dismissSuggestion(const QUuid &id) = 0;
    virtual QCoro::Task<void> analyzeText(const QString &text) = 0;
    virtual void clearSuggestions() = 0;
    virtual void setMinimumConfidence(double confidence) = 0;

    /// The current suggestions of the type, in their order (the list is read once).
    QList<WritingSuggestion> suggestions(SuggestionType type) const;
};

} // namespace AIFeatures
