#include "app/context/ContextExtractionService.h"

#include "Models/Document.h"
#include "app/backend/ConvexContext.h"
#include "app/context/ProfileNodeTexts.h"
#include "app/llm/GroqService.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/UserDefaults.h"

#include <qcoro/qcorofuture.h>

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <QJsonArray>

namespace {

const QString documentType = QStringLiteral("document");
const QString styleFolder = QStringLiteral("/writingStyle");
const QString interestsFolder = QStringLiteral("/interests");

QString bodyText(const Document &document)
{
    QFile file(document.fileURL().toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString sweepKey(const Document &document)
{
    return QStringLiteral("contextSweepTime/") + document.userId().toString(QUuid::WithoutBraces);
}

/// The documents a sweep left for the next one, by id.
QString leftKey(const Document &document)
{
    return QStringLiteral("contextSweepLeft/") + document.userId().toString(QUuid::WithoutBraces);
}

} // namespace

ContextExtractionService::ContextExtractionService(LexiconSource lexicon, QObject *parent)
    : QObject(parent)
    , m_lexiconSource(std::move(lexicon))
{
}

QCoro::Task<const WordNetLexicon *> ContextExtractionService::lexicon(QPointer<ContextExtractionService> service)
{
    if (!service)
        co_return nullptr;
    if (!service->m_lexiconLoad) // one load, however many texts wait for it
        service->m_lexiconLoad = QtConcurrent::run([source = service->m_lexiconSource] { return &source(); });
    QFuture<const WordNetLexicon *> load = *service->m_lexiconLoad;
    const WordNetLexicon *loaded = co_await load;
    co_return service ? loaded : nullptr;
}

void ContextExtractionService::setConvexService(ConvexService *service)
{
    m_convex = service;
}

void ContextExtractionService::setGroqService(GroqService *service)
{
    m_groq = service;
}

QCoro::Task<void> ContextExtractionService::extractFromDocument(QUuid documentId, QString title, QString text)
{
    co_await extract(documentId, title, text, true, m_userSession);
}

QCoro::Task<void> ContextExtractionService::extractFromDocuments(QList<Document *> documents)
{
    QPointer<ContextExtractionService> self(this);
    // The sweep belongs to the user signed in when it began: it ends once he signs out.
    const quint64 session = m_userSession;
    const QDateTime startedAt = Clock::current().now();
    std::optional<QString> key;
    std::optional<QString> left;
    QStringList leftNow;
    m_sweepRequests = 0;
    // Guarded before the first suspension: a document deleted during the sweep is passed over.
    QList<QPointer<Document>> guarded;
    for (Document *document : documents)
        guarded.append(document);
    for (const QPointer<Document> &document : guarded) {
        if (!self || self->m_userSession != session)
            co_return;
        if (!document)
            continue;
        key = sweepKey(*document);
        left = leftKey(*document);
        const qint64 lastSweep = m_defaults ? qint64(m_defaults->doubleValue(*key)) : 0;
        const QString id = document->id().toString(QUuid::WithoutBraces);
        // Only what changed since the last completed sweep, so that focus changes do not spend the daily chat
        // quota on unchanged documents, and what the last sweep had no requests left for.
        if (document->updatedAt().toMSecsSinceEpoch() <= lastSweep
            && !(m_defaults && m_defaults->stringListValue(*left).contains(id)))
            continue;
        if (!co_await extract(document->id(), document->title(), bodyText(*document),
                              m_sweepRequests < maxSweepRequests, session))
            leftNow.append(id);
    }
    if (!self || self->m_userSession != session || !key || !m_defaults)
        co_return;
    m_defaults->setValue(*key, double(startedAt.toMSecsSinceEpoch()));
    if (leftNow.isEmpty())
        m_defaults->remove(*left);
    else
        m_defaults->setValue(*left, leftNow);
}

QCoro::Task<bool> ContextExtractionService::extract(QUuid documentId, QString title, QString text, bool mayAskModel,
                                                    quint64 session)
{
    const QDateTime now = Clock::current().now();
    // Within the cooldown the text is not read again; a text that changed since is left for the next sweep.
    if (const auto last = m_lastExtraction.constFind(documentId);
        last != m_lastExtraction.constEnd() && last->at.secsTo(now) < extractionCooldownSeconds)
        co_return last->textHash == qHash(text);
    const qsizetype length = Graphemes::count(text);
    if (length < minimumTextLength)
        co_return true;
    // A long text the sweep has no model request left for is not looked at: it waits for the next sweep.
    if (length >= minimumContentLength && !mayAskModel)
        co_return false;
    // Stamped before any wait, so that a second run meanwhile passes over the document.
    m_lastExtraction.insert(documentId, LastExtraction{now, qHash(text)});
    const WordNetLexicon *lexicon = co_await ContextExtractionService::lexicon(this);
    if (!lexicon)
        co_return false; // this service went while the lexicon loaded: the text was not read
    const StyleAnalysis analysis = StyleMeasurements::analyzeStyleHeuristically(text, *lexicon);
    if (length < minimumContentLength)
        co_await updateStyleProfileNode(analysis, session);
    else
        co_await analyzeWithLLM(title, text, analysis, session);
    co_return true;
}

QCoro::Task<void> ContextExtractionService::updateStyleProfileNode(StyleAnalysis analysis, quint64 session)
{
    if (!m_convex)
        co_return;
    // The service can go while a write waits (a sign-out ends it): the notes left are then not written.
    const QPointer<ContextExtractionService> self(this);
    try {
        co_await upsertContextNode(ProfileNodeTexts::profilePath, QStringLiteral("Writing Style Profile"),
                                   ProfileNodeTexts::styleProfile(analysis, Clock::current().now()), styleFolder,
                                   session);
        if (!self)
            co_return;
        co_await upsertContextNode(ProfileNodeTexts::tonePath, QStringLiteral("Writing Tone"),
                                   ProfileNodeTexts::toneNote(analysis), styleFolder, session);
        if (self && !analysis.topics.isEmpty())
            co_await upsertContextNode(ProfileNodeTexts::topicsPath, QStringLiteral("Topics of Interest"),
                                       ProfileNodeTexts::recentTopics(analysis.topics), interestsFolder, session);
    } catch (...) {
        // The first failed write ends the path; the notes written before it stay.
    }
}

QCoro::Task<void> ContextExtractionService::analyzeWithLLM(QString title, QString text, StyleAnalysis analysis,
                                                           quint64 session)
{
    const QPointer<GroqService> groq = m_groq;
    if (!groq || !m_convex)
        co_return;
    ++m_sweepRequests;
    const QJsonArray messages{
        QJsonObject{{"role", "system"}, {"content", ProfileNodeTexts::analystInstructions()}},
        QJsonObject{{"role", "user"}, {"content", ProfileNodeTexts::analystPrompt(title, text, analysis)}},
    };
    QPointer<ContextExtractionService> self(this);
    QJsonObject reply;
    try {
        reply = co_await groq->chat(messages, std::nullopt, analystModel);
    } catch (...) {
        co_return;
    }
    if (!self || !reply.value(QStringLiteral("content")).isString())
        co_return;
    co_await storeLLMInsights(reply.value(QStringLiteral("content")).toString(), session);
}

QCoro::Task<void> ContextExtractionService::storeLLMInsights(QString reply, quint64 session)
{
    const std::optional<ProfileInsights> insights = ProfileNodeTexts::insightsFromReply(reply);
    if (!insights)
        co_return;
    // Each write stands on its own: a failure drops that note only. The service can go while one waits.
    const QPointer<ContextExtractionService> self(this);
    if (!insights->vocabularyPreferences.isEmpty()) {
        try {
            co_await upsertContextNode(ProfileNodeTexts::vocabularyPath, QStringLiteral("Vocabulary Preferences"),
                                       ProfileNodeTexts::vocabulary(insights->vocabularyPreferences), styleFolder,
                                       session);
        } catch (...) {
        }
    }
    if (self && !insights->styleNotes.isEmpty()) {
        try {
            const GatewayPointer convex = m_convex;
            std::optional<ContextNodeResponse> profile;
            if (convex)
                profile = co_await ConvexContext::getByPath(*convex, ProfileNodeTexts::profilePath);
            if (self && profile)
                co_await upsertContextNode(
                    ProfileNodeTexts::profilePath, QStringLiteral("Writing Style Profile"),
                    ProfileNodeTexts::withStyleNotes(profile->content.value_or(QString()), insights->styleNotes),
                    styleFolder, session);
        } catch (...) {
        }
    }
    if (self && !insights->topicInterests.isEmpty()) {
        try {
            co_await upsertContextNode(ProfileNodeTexts::topicsPath, QStringLiteral("Topics of Interest"),
                                       ProfileNodeTexts::extractedTopics(insights->topicInterests), interestsFolder,
                                       session);
        } catch (...) {
        }
    }
}

QCoro::Task<void> ContextExtractionService::upsertContextNode(QString path, QString title, QString content,
                                                              QString parentPath, quint64 session)
{
    const GatewayPointer convex = m_convex;
    if (!convex)
        throw std::runtime_error("no backend service");
    if (session != m_userSession)
        throw std::runtime_error("the user signed out");
    co_await ConvexContext::upsertNode(*convex, path, parentPath, documentType, title, content);
}
