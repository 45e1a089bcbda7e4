/*
 * Mines document text into memories, stores them in the backend and reads a description of the
 * user back. A document change goes through the extraction plan, then the local model or a
 * heuristic, then removal of repeats, and is recorded and remembered once the backend has taken
 * the memories. The work runs in coroutines that can outlive the service or the signed-in user, so
 * code that touches members after a suspension first checks a guarded pointer to the service. Two
 * counters, one for the cached description and one for the user session, tell a resumed coroutine
 * that its result is out of date.
 */
#include "app/context/ContextEngineService.h"

#include "app/backend/ConvexContext.h"
#include "app/backend/ConvexUsers.h"
#include "app/backend/WithTimeout.h"
#include "app/context/MemoryExtraction.h"
#include "llm-client/OnDeviceModel.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

namespace {

// Only the first two kinds include the detail; the others have a fixed text and drop it.
QString errorText(ContextEngineError::Kind kind, const QString &detail)
{
    switch (kind) {
    case ContextEngineError::Kind::modelUnavailable:
        return QStringLiteral("Model unavailable: ") + detail;
    case ContextEngineError::Kind::extractionFailed:
        return QStringLiteral("Extraction failed: ") + detail;
    case ContextEngineError::Kind::notConfigured:
        return QStringLiteral("ContextEngineService not configured");
    case ContextEngineError::Kind::contextTooLarge:
        return QStringLiteral("Document too large for extraction");
    case ContextEngineError::Kind::contentBlocked:
        return QStringLiteral("Content blocked by safety guardrails");
    case ContextEngineError::Kind::rateLimited:
        return QStringLiteral("Rate limited - try again later");
    }
    return {};
}

void log(const QString &line)
{
    Log::line(QStringLiteral("ContextEngine: ") + line);
}

/// The guided-generation schema of one answer: up to 20 memories of content, type and confidence.
OpenAI::JSONSchema::Node answerSchema()
{
    using Node = OpenAI::JSONSchema::Node;
    const auto property = [](const QString &type, const QString &description) {
        return std::make_shared<OpenAI::JSONSchema>(type, std::nullopt, std::nullopt, nullptr, description);
    };
    const Node content =
        property(QStringLiteral("string"), QStringLiteral("The memory content as a concise 1-2 sentence summary"));
    const Node type = property(QStringLiteral("string"), QStringLiteral("The type of memory"));
    // Limits the answer to these five words; fetchLegacyUserContext compares stored types with
    // "topic", "style" and "project", so a renamed word must change there too.
    type->enumValues = QStringList{"style", "topic", "sources", "project", "pattern"};
    const Node confidence = property(QStringLiteral("number"), QStringLiteral("Confidence score from 0.0 to 1.0"));
    confidence->minimum = 0.0;
    confidence->maximum = 1.0;
    const Node entry = std::make_shared<OpenAI::JSONSchema>(
        QStringLiteral("object"), QMap<QString, Node>{{"content", content}, {"type", type}, {"confidence", confidence}},
        QStringList{"content", "type", "confidence"}, nullptr,
        QStringLiteral("A discrete memory extracted from writing"));
    const Node memories =
        std::make_shared<OpenAI::JSONSchema>(QStringLiteral("array"), std::nullopt, std::nullopt, entry,
                                             QStringLiteral("List of extracted memories (3-10 for most documents)"));
    // Zero is allowed so that a text with nothing worth remembering can be answered with an empty
    // list.
    memories->minItems = 0;
    memories->maxItems = 20;
    return std::make_shared<OpenAI::JSONSchema>(QStringLiteral("object"), QMap<QString, Node>{{"memories", memories}},
                                                QStringList{"memories"}, nullptr,
                                                QStringLiteral("Collection of memories extracted from a document"));
}

} // namespace

const QString ContextEngineService::sessionInstructions = QStringLiteral(
    "You are a memory extraction system for a writing application called Folivo.\n"
    "\n"
    "Your task is to analyze document content and extract discrete, actionable memories about the user's writing.\n"
    "\n"
    "Memory Types:\n"
    "- style: Writing style patterns (tone, voice, structure, sentence patterns, formatting preferences)\n"
    "- topic: Subject matter and themes being discussed or researched\n"
    "- sources: Books, articles, websites, people, or resources referenced\n"
    "- project: Project-specific context, goals, and themes\n"
    "- pattern: Recurring writing habits (vocabulary choices, common phrases, structural patterns)\n"
    "\n"
    "Guidelines:\n"
    "1. Each memory should be 1-2 sentences, concise and specific\n"
    "2. Confidence should reflect how clear and significant the pattern is (0.0-1.0)\n"
    "3. Focus on actionable insights useful for understanding the author\n"
    "4. Avoid vague or generic statements - be specific to this content\n"
    "5. Extract only clear, substantiated memories from the content\n"
    "6. For short documents (under 500 words), extract 2-5 memories\n"
    "7. For longer documents, extract up to 10-15 significant memories");

// The UTF-8 copy is a member because what() returns a pointer into it, which must stay valid as
// long as the exception. It is built from m_message, so m_message has to be declared before it.
ContextEngineError::ContextEngineError(Kind kind, QString detail)
    : m_kind(kind)
    , m_message(errorText(kind, detail))
    , m_utf8(m_message.toUtf8())
{
}

ContextEngineService::ContextEngineService(std::shared_ptr<OnDeviceModel> model, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
{
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped. Without a model nothing suspends, so availabilityChanged is emitted before anyone
    // can connect; users must read the properties as well as listen.
    checkFoundationModelsAvailability();
}

void ContextEngineService::setConvexService(ConvexService *service)
{
    m_convex = service;
}

QCoro::Task<void> ContextEngineService::checkFoundationModelsAvailability()
{
    // The service may be destroyed during an await, so members are touched again only after this
    // pointer is checked. The local copy of the model keeps the model alive meanwhile.
    QPointer<ContextEngineService> self(this);
    const std::shared_ptr<OnDeviceModel> model = m_model;
    // This starting value stands when there is no model, and its reason text is compared again
    // below to choose the message, so both strings must stay equal.
    OnDeviceModel::Availability availability{false, QStringLiteral("not configured")};
    if (model)
        availability = co_await model->availability();
    if (!self)
        co_return;
    if (availability.available) {
        // Warmed up before the model counts as available, so that the first extraction does not wait for the
        // model to load.
        co_await initializeSession(model);
        if (!self)
            co_return;
    }
    // Until this is set, documentDidChange uses the heuristic extraction. A warm-up that answers
    // false does not hold it back; it only leaves m_hasSession false.
    m_isModelAvailable = availability.available;
    if (availability.available) {
        m_availabilityMessage = QStringLiteral("On-device AI ready");
        log(QStringLiteral("Foundation Models available and initialized"));
    } else if (availability.notReady) {
        m_availabilityMessage = QStringLiteral("AI model downloading...");
        log(QStringLiteral("Foundation Models not ready (downloading)"));
    } else {
        const QString reason = availability.reason == u"not configured"
                                   ? QStringLiteral("no local model is configured")
                                   : QStringLiteral("the local model does not answer");
        m_availabilityMessage = QStringLiteral("AI unavailable: ") + reason;
        log(QStringLiteral("Foundation Models unavailable - ") + reason);
    }
    // Also announces the change of m_hasSession, which initializeSession makes without a signal.
    Q_EMIT availabilityChanged();
}

QCoro::Task<void> ContextEngineService::initializeSession(std::shared_ptr<OnDeviceModel> model)
{
    QPointer<ContextEngineService> self(this);
    const bool warmedUp = co_await model->prewarm(sessionInstructions);
    if (self)
        m_hasSession = warmedUp;
}

QCoro::Task<UserContext> ContextEngineService::fetchUserContext()
{
    // A copy: co_return moves from an lvalue it is given, which would empty the cache.
    if (m_cachedUserContext)
        co_return UserContext(*m_cachedUserContext);
    QPointer<ContextEngineService> self(this);
    // Noted before the first read. If remember() or forgetUser() moves the counter during an
    // await, the answer still goes to the caller but is not cached.
    const quint64 generation = m_contextGeneration;
    if (GatewayPointer convex = m_convex) {
        try {
            const std::optional<ProfileContextResponse> profile = co_await ConvexContext::getProfileContext(*convex);
            // A missing profile is no error: control falls through to the older read below, just
            // as it does after a failure.
            if (profile) {
                UserContext context{profile->summary.value_or(QString()),
                                    profile->writingTopics.value_or(QStringList()), std::nullopt,
                                    profile->activeProjects.value_or(QStringList()), 0};
                if (self && generation == m_contextGeneration)
                    m_cachedUserContext = context;
                co_return context;
            }
        } catch (...) {
            log(QStringLiteral("KorvexContext v2 API failed, falling back to legacy - ")
                + errorDescription(std::current_exception()));
        }
    }
    // The fallback stands after the try block because co_await is not allowed inside a catch
    // handler. It calls a member, so the service must still exist.
    if (!self)
        co_return UserContext();
    try {
        const UserContext context = co_await fetchLegacyUserContext();
        if (self && generation == m_contextGeneration)
            m_cachedUserContext = context;
        co_return context;
    } catch (...) {
        log(QStringLiteral("Failed to fetch user context - ") + errorDescription(std::current_exception()));
    }
    // The empty description is not cached, so the next call tries the backend again.
    co_return UserContext();
}

QCoro::Task<QString> ContextEngineService::userContextSummary(QPointer<ContextEngineService> engine)
{
    if (!engine)
        co_return QString();
    const UserContext context = co_await engine->fetchUserContext();
    co_return context.formattedSummary();
}

QCoro::Task<UserContext> ContextEngineService::fetchLegacyUserContext()
{
    // From here on only locals are used, so this coroutine needs no check of the service after its
    // awaits; the caller makes that check before it writes the cache.
    const GatewayPointer convex = m_convex;
    if (!convex)
        throw ContextEngineError(ContextEngineError::Kind::notConfigured);
    std::function<QCoro::Task<std::optional<UserSummaryResponse>>()> summaryRead = [convex] {
        return ConvexUsers::getUserSummary(*convex);
    };
    // The two reads run one after the other, each with its own limit of 10 seconds, so together
    // they may take about 20.
    const std::optional<UserSummaryResponse> summary =
        co_await withTimeout<std::optional<UserSummaryResponse>>(std::chrono::seconds(10), summaryRead);
    // Checked again because the backend service may have gone away during the first read.
    if (!convex)
        throw ContextEngineError(ContextEngineError::Kind::notConfigured);
    std::function<QCoro::Task<QList<MemoryResponse>>()> memoriesRead = [convex] {
        return ConvexUsers::getMemories(*convex, 50, std::nullopt);
    };
    const QList<MemoryResponse> memories =
        co_await withTimeout<QList<MemoryResponse>>(std::chrono::seconds(10), memoriesRead);
    UserContext context;
    context.summary = summary ? summary->summary.value_or(QString()) : QString();
    // The order of the backend's list decides what is kept: the first 10 topics, the first style
    // and the first 5 projects. An eleventh topic matches no further branch and is dropped; other
    // types are only counted.
    for (const MemoryResponse &memory : memories) {
        if (memory.type == u"topic" && context.recentTopics.size() < 10)
            context.recentTopics.append(memory.content);
        else if (memory.type == u"style" && !context.writingStyle)
            context.writingStyle = memory.content;
        else if (memory.type == u"project" && context.activeProjects.size() < 5)
            context.activeProjects.append(memory.content);
    }
    // Counts everything read, not just what was kept: 12 topics and 3 sources give 15, although
    // only 10 topics are listed.
    context.memoryCount = int(memories.size());
    co_return context;
}

QCoro::Task<void> ContextEngineService::documentDidChange(QUuid documentId, QString title, QString content, bool force)
{
    // A document not seen before yields a default sighting. The running flag goes into the plan,
    // which alone decides whether to extract.
    const ExtractionPlan plan = ExtractionLadder::plan(m_sightings.value(documentId), m_isExtracting, title, content,
                                                       force, Clock::current().now());
    Log::line(plan.logLine);
    if (!plan.extract) {
        // Updates the hash and length but leaves the time of the last extraction as it was.
        if (plan.recordsSighting)
            record(documentId, content, false);
        co_return;
    }
    // Set before the first suspension, so that a second call meanwhile finds the run.
    setExtracting(true);
    QPointer<ContextEngineService> self(this);
    // Compared after each await below; forgetUser() raises the counter, which marks this run as
    // belonging to the earlier user.
    const quint64 session = m_userSession;
    QList<Memory> fresh;
    const QString idText = documentIdText(documentId);
    // The flag is read once per run, so a model that becomes available later serves the next
    // extraction. The heuristic branch does not suspend.
    if (m_isModelAvailable)
        fresh = co_await extractWithFoundationModels(plan.text, idText, plan.incremental);
    else
        fresh = MemoryExtraction::extractHeuristically(plan.text, idText, Clock::current().now());
    if (!self)
        co_return;
    if (session != m_userSession) {
        // The user signed out meanwhile: his memories never go out under whoever is signed in now.
        setExtracting(false);
        co_return;
    }
    fresh = MemoryExtraction::withoutRepeatsOf(m_recentMemories, fresh);
    if (fresh.isEmpty()) {
        // Recorded as extracted although nothing is stored, since this text has been processed.
        record(documentId, content, true);
        log(QStringLiteral("No new unique memories extracted"));
        setExtracting(false);
        co_return;
    }
    try {
        co_await storeMemories(fresh);
    } catch (...) {
        // Nothing is recorded, so the same text is mined again next time instead of being lost.
        if (self) {
            log(QStringLiteral("Extraction failed - ") + errorDescription(std::current_exception()));
            setExtracting(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    // Signed out while they were stored: the next user's record of what was seen stays his own.
    if (session != m_userSession) {
        setExtracting(false);
        co_return;
    }
    // Comes after the backend has accepted the memories. The running flag is cleared last, so
    // listeners to isExtractingChanged already find the new sighting and memories.
    record(documentId, content, true);
    remember(fresh);
    log(QStringLiteral("Extracted %1 memories from changes in '%2'").arg(QString::number(fresh.size()), title));
    setExtracting(false);
}

QCoro::Task<QList<Memory>> ContextEngineService::extractWithFoundationModels(QString text, QString documentId,
                                                                             bool incremental)
{
    const QStringList chunks = MemoryExtraction::splitIntoChunks(text);
    const int count = int(chunks.size());
    log(QStringLiteral("Processing %1 chunk(s) of %2 content")
            .arg(QString::number(count), incremental ? QStringLiteral("new") : QStringLiteral("initial")));
    // Copied before the first await; the loop then works on locals alone and stays valid if the
    // service is destroyed. Without a model the loop is skipped and the result is empty.
    const std::shared_ptr<OnDeviceModel> model = m_model;
    const OpenAI::JSONSchema::Node schema = answerSchema();
    QList<Memory> batch;
    // Chunks are processed one at a time, and a failing one is logged and skipped while the
    // memories of the others are kept. Parts count from 1 for the prompt and the log, hence the
    // index part - 1.
    for (int part = 1; part <= count && model; ++part) {
        try {
            const QJsonObject answer = co_await model->generate(
                MemoryExtraction::chunkInstructions(incremental),
                MemoryExtraction::chunkPrompt(chunks.at(part - 1), part, count, incremental), schema);
            const QList<Memory> memories =
                MemoryExtraction::memoriesFromAnswer(answer, documentId, Clock::current().now());
            batch.append(memories);
            log(QStringLiteral("Extracted %1 memories from chunk %2/%3")
                    .arg(QString::number(memories.size()), QString::number(part), QString::number(count)));
        } catch (...) {
            log(QStringLiteral("Error processing chunk %1: ").arg(part) + errorDescription(std::current_exception()));
        }
    }
    // Chunks are answered separately, so two of them can yield the same memory.
    co_return MemoryExtraction::deduplicateWithinBatch(batch);
}

QCoro::Task<void> ContextEngineService::storeMemories(QList<Memory> memories)
{
    const GatewayPointer convex = m_convex;
    // The exception reaches documentDidChange through the awaited task, where it ends the run
    // without recording the text.
    if (!convex)
        throw ContextEngineError(ContextEngineError::Kind::notConfigured);
    QList<MemoryInput> inputs;
    for (const Memory &memory : memories)
        inputs.append(MemoryInput{memory.content, rawValue(memory.type), memory.confidence, memory.sourceDocumentId});
    co_await ConvexUsers::createMemory(*convex, inputs);
}

void ContextEngineService::setExtracting(bool extracting)
{
    // Signals real changes only, so repeated calls with the same value are harmless to listeners.
    if (m_isExtracting == extracting)
        return;
    m_isExtracting = extracting;
    Q_EMIT isExtractingChanged();
}

void ContextEngineService::record(const QUuid &documentId, const QString &content, bool extracted)
{
    // Creates the entry when the document is new.
    DocumentSighting &sighting = m_sightings[documentId];
    sighting.contentHash = ExtractionLadder::contentHash(content);
    // Counted in graphemes, not with QString::size(), so anything compared with this length must
    // be counted the same way.
    sighting.contentLength = Graphemes::count(content);
    if (extracted)
        sighting.extractedAt = Clock::current().now();
}

void ContextEngineService::forgetUser()
{
    m_cachedUserContext.reset();
    ++m_contextGeneration;
    // Leaves m_isExtracting alone: a run under way sees the changed session after its await and
    // clears the flag itself.
    ++m_userSession;
    m_recentMemories.clear();
    m_sightings.clear();
}

void ContextEngineService::remember(const QList<Memory> &stored)
{
    m_recentMemories.append(stored);
    // Drops the oldest entries from the front: 95 held and 10 added make 105, so the first 5 go.
    if (m_recentMemories.size() > maxRecentMemories)
        m_recentMemories.remove(0, m_recentMemories.size() - maxRecentMemories);
    // The cached description predates these memories; emptying it makes the next fetchUserContext
    // read the backend again.
    m_cachedUserContext.reset();
    ++m_contextGeneration;
}
