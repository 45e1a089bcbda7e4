#pragma once

#include "app/backend/GatewayPointer.h"
#include "app/context/StyleAnalysis.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ConvexService;
class Document;
class GroqService;
class UserDefaults;
class WordNetLexicon;

/// Keeps the user's writing profile: the style, tone, vocabulary and topics notes of the context tree,
/// measured locally from the documents the user leaves and, for longer ones, read by a language model.
/// Shows nothing and logs nothing; every failure ends its work quietly.
class ContextExtractionService : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype minimumTextLength = 50;
    static constexpr qsizetype minimumContentLength = 500;
    static constexpr qint64 extractionCooldownSeconds = 300;
    /// The most model requests one sweep over all documents sends.
    static constexpr int maxSweepRequests = 20;
    static inline const QString analystModel = QStringLiteral("llama-3.1-8b-instant");

    /// Gives the lexicon the heuristics tag words with; any thread may call it.
    using LexiconSource = std::function<const WordNetLexicon &()>;

    /// The lexicon is asked for on a worker thread when the first text is measured: loading it takes a moment and
    /// 4 MiB that a session without extractions never needs.
    explicit ContextExtractionService(LexiconSource lexicon, QObject *parent = nullptr);

    void setConvexService(ConvexService *service);
    void setGroqService(GroqService *service);
    /// Where the time of the last completed sweep is kept, per user.
    void setDefaults(UserDefaults *defaults) { m_defaults = defaults; }

    /// Measures the text and writes the profile notes, at most once in 300 s per document; never throws.
    QCoro::Task<void> extractFromDocument(QUuid documentId, QString title, QString text);
    /// The documents updated since the last completed sweep, and those it left for lack of model requests, one
    /// after another, from their body files.
    QCoro::Task<void> extractFromDocuments(QList<Document *> documents);
    /// The user signed out: the notes of a reading under way are not written (they would reach whoever signs in next).
    void forgetUser() { ++m_userSession; }

private:
    /// False when the text was left unread: it needs the model and mayAskModel is not set, or it is another text
    /// than the one read within the last 300 s.
    QCoro::Task<bool> extract(QUuid documentId, QString title, QString text, bool mayAskModel, quint64 session);
    /// The lexicon, asked for on a worker the first time; none when this service went meanwhile.
    static QCoro::Task<const WordNetLexicon *> lexicon(QPointer<ContextExtractionService> service);
    QCoro::Task<void> updateStyleProfileNode(StyleAnalysis analysis, quint64 session);
    QCoro::Task<void> analyzeWithLLM(QString title, QString text, StyleAnalysis analysis, quint64 session);
    QCoro::Task<void> storeLLMInsights(QString reply, quint64 session);
    /// Writes the note when the user it was read for is still the one signed in (session); throws otherwise.
    QCoro::Task<void> upsertContextNode(QString path, QString title, QString content, QString parentPath,
                                        quint64 session);

    LexiconSource m_lexiconSource;
    std::optional<QFuture<const WordNetLexicon *>> m_lexiconLoad;
    GatewayPointer m_convex;
    QPointer<GroqService> m_groq;
    UserDefaults *m_defaults = nullptr;
    /// When each document was last read, and the hash of the text read then.
    struct LastExtraction
    {
        QDateTime at;
        size_t textHash = 0;
    };
    QHash<QUuid, LastExtraction> m_lastExtraction;
    int m_sweepRequests = 0;
    /// Moves on at every sign-out.
    quint64 m_userSession = 0;
};
