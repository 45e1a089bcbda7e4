#pragma once

#include "app/editor/WordCountBadgeText.h"
#include "app/state/WordCountService.h"

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <chrono>

/// The word, character and page counts of the document the editor screen shows and of its selection,
/// computed by the screen's own WordCountService. Counts after an edit wait for a pause in typing. Every
/// count carries the id of its document and its place in the order of requests: a result is dropped when
/// its document is no longer shown or a newer count of the same kind was asked for since. Main thread only.
class EditorCounts : public QObject
{
    Q_OBJECT

public:
    /// How long the counts of an edited text wait for the next edit.
    static constexpr std::chrono::milliseconds defaultDebounce{300};

    /// Reads the page settings from the given defaults, which must outlive the counts.
    explicit EditorCounts(UserDefaults &defaults, std::chrono::milliseconds debounce = defaultDebounce,
                          QObject *parent = nullptr);

    const WordCounts &counts() const { return m_counts; }

    /// Starts afresh for the document (null: none shown): zero counts, no selection counts, and nothing
    /// waiting or running for the document shown before.
    void reset(const QUuid &documentId);
    /// Counts the document's whole text at once.
    void countDocument(const QString &text);
    /// Counts the document's whole text once no further edit came for the debounce.
    void countDocumentAfterPause(const QString &text);
    /// Counts the selected text; an empty text clears the selection counts at once.
    void countSelection(const QString &selectedText);

Q_SIGNALS:
    void countsChanged();

private:
    /// One count asked for: the document it belongs to and its number among the counts of its kind.
    struct Request
    {
        QUuid documentId;
        quint64 number;
    };

    QCoro::Task<void> runDocumentCount(QString text, Request request);
    QCoro::Task<void> runSelectionCount(QString text, Request request);
    bool isCurrent(const Request &request, quint64 latestNumber) const;
    void setCounts(const WordCounts &counts);

    WordCountService m_service;
    QTimer m_pause;
    QString m_waitingText;
    QUuid m_documentId;
    quint64 m_documentRequests = 0;
    quint64 m_selectionRequests = 0;
    WordCounts m_counts;
};
