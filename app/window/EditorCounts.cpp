/*
 * Runs the counts as coroutines and gathers their results in m_counts, which setCounts alone
 * writes and announces. Whole-text and selection counts are numbered separately, so a new
 * selection leaves a running document count valid. Each result copies the current counts and
 * replaces just its own three fields, so the two kinds can finish in either order.
 */
#include "app/window/EditorCounts.h"

#include <QPointer>

EditorCounts::EditorCounts(UserDefaults &defaults, std::chrono::milliseconds debounce, QObject *parent)
    : QObject(parent)
    , m_service(defaults)
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(debounce);
    connect(&m_pause, &QTimer::timeout, this, [this] { countDocument(m_waitingText); });
}

void EditorCounts::reset(const QUuid &documentId)
{
    // A timer left running would count the old text under the new document's id, as countDocument
    // reads m_documentId when it fires.
    m_pause.stop();
    m_waitingText.clear();
    m_documentId = documentId;
    // Results still on their way belong to the document shown before; raising the numbers drops them.
    ++m_documentRequests;
    ++m_selectionRequests;
    setCounts({});
}

void EditorCounts::countDocument(const QString &text)
{
    // Otherwise the older waiting text would be counted later, under a higher number, and win.
    m_pause.stop();
    runDocumentCount(text, {m_documentId, ++m_documentRequests});
}

void EditorCounts::countDocumentAfterPause(const QString &text)
{
    m_waitingText = text;
    // Starting again restarts the wait: with 300 ms, edits at 0 and 200 ms give one count at 500
    // ms.
    m_pause.start();
}

void EditorCounts::countSelection(const QString &selectedText)
{
    // The number rises for an empty text too, so a selection count still running can't undo the
    // clearing.
    const Request request{m_documentId, ++m_selectionRequests};
    if (!selectedText.isEmpty()) {
        runSelectionCount(selectedText, request);
        return;
    }
    WordCounts counts = m_counts;
    counts.selectionWordCount.reset();
    counts.selectionCharacterCount.reset();
    counts.selectionPageCount.reset();
    setCounts(counts);
}

QCoro::Task<void> EditorCounts::runDocumentCount(QString text, Request request)
{
    // The object may be destroyed during the wait; self is tested before any member is read.
    const QPointer<EditorCounts> self(this);
    const WordCountStatistics statistics = co_await m_service.calculateStatistics(std::move(text));
    if (!self || !isCurrent(request, m_documentRequests))
        co_return;
    WordCounts counts = m_counts;
    counts.wordCount = int(statistics.wordCount);
    counts.characterCount = int(statistics.characterCount);
    counts.pageCount = int(statistics.pageCount);
    setCounts(counts);
}

QCoro::Task<void> EditorCounts::runSelectionCount(QString text, Request request)
{
    const QPointer<EditorCounts> self(this);
    const WordCountStatistics statistics = co_await m_service.calculateStatistics(std::move(text));
    if (!self || !isCurrent(request, m_selectionRequests))
        co_return;
    WordCounts counts = m_counts;
    counts.selectionWordCount = int(statistics.wordCount);
    counts.selectionCharacterCount = int(statistics.characterCount);
    counts.selectionPageCount = int(statistics.pageCount);
    setCounts(counts);
}

bool EditorCounts::isCurrent(const Request &request, quint64 latestNumber) const
{
    return request.documentId == m_documentId && request.number == latestNumber;
}

void EditorCounts::setCounts(const WordCounts &counts)
{
    if (counts == m_counts)
        return;
    m_counts = counts;
    Q_EMIT countsChanged();
}
