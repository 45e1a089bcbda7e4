/*
 * Sorts a document into a writing type, with an on-device model if one is available and with
 * keyword scores otherwise. A request passes the cache, then the length check, then one of the two
 * classifiers, which both store their result under the document's id with the hash of the text.
 * The model path suspends, so it holds a busy flag, keeps its own reference to the model and
 * checks that the service still exists before touching members again.
 */
#include "app/suggestions/services/DocumentClassificationService.h"

#include "app/suggestions/ClassificationHeuristic.h"
#include "llm-client/LanguageModelErrors.h"
#include "llm-client/OnDeviceModel.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QJsonObject>
#include <QPointer>

namespace {
const QString instructions =
    QStringLiteral("Classify documents as: creative (fiction/poetry/stories), factual (essays/research), journal "
                   "(diary/personal notes), technical (documentation/how-to), or unknown (ambiguous).");
const QString typeProperty = QStringLiteral("documentType");

// Sets type and description alone; callers add enum values or bounds afterwards through the shared
// pointer.
OpenAI::JSONSchema::Node property(const QString &type, const QString &description)
{
    return std::make_shared<OpenAI::JSONSchema>(type, std::nullopt, std::nullopt, nullptr, description);
}

/// The classification the model fills in, with its descriptions and guides.
OpenAI::JSONSchema::Node classificationSchema()
{
    const OpenAI::JSONSchema::Node documentType =
        property(QStringLiteral("string"), QStringLiteral("The document type classification"));
    // The allowed names come from DocumentTypes, the same place that later turns the answer back
    // into a type, so the two stay in step.
    QStringList typeNames;
    for (DocumentType type : DocumentTypes::all())
        typeNames.append(DocumentTypes::rawValue(type));
    documentType->enumValues = typeNames;
    const OpenAI::JSONSchema::Node confidence =
        property(QStringLiteral("number"), QStringLiteral("Confidence score from 0.0 to 1.0"));
    confidence->minimum = 0.0;
    confidence->maximum = 1.0;
    QMap<QString, OpenAI::JSONSchema::Node> properties{
        {typeProperty, documentType},
        {QStringLiteral("confidence"), confidence},
        {QStringLiteral("reasoning"),
         property(QStringLiteral("string"),
                  QStringLiteral("Brief explanation of why this classification was chosen (1 sentence)"))},
    };
    return std::make_shared<OpenAI::JSONSchema>(
        QStringLiteral("object"), properties,
        QStringList{typeProperty, QStringLiteral("confidence"), QStringLiteral("reasoning")}, nullptr,
        QStringLiteral("Classification result for a document's writing type"));
}

QString promptFor(const QString &sample)
{
    return QStringLiteral("Classify this document content:\n\n---\n") + sample
           + QStringLiteral("\n---\n\nDetermine if this is creative writing, factual/academic, journal/personal, or "
                            "technical documentation.");
}

QString scoresText(const DocumentTypeScores &scores)
{
    return QStringLiteral("creative: %1, factual: %2, journal: %3, technical: %4")
        .arg(scores.creative)
        .arg(scores.factual)
        .arg(scores.journal)
        .arg(scores.technical);
}
} // namespace

DocumentClassificationService::DocumentClassificationService(std::shared_ptr<OnDeviceModel> model, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
{
    // The task is dropped on purpose of running on: QCoro starts a coroutine at once and does not
    // cancel it with its task. Until the model has answered, the availability flag is false and
    // documents go to the keywords.
    checkAvailability();
}

DocumentClassificationService::~DocumentClassificationService() = default;

QCoro::Task<void> DocumentClassificationService::checkAvailability()
{
    // The service may be deleted while the model is being asked; this pointer then turns null, and
    // the code after the wait leaves without touching members.
    const QPointer<DocumentClassificationService> self(this);
    // With no model this value stays as it is and ends in the last branch below, as unavailable
    // with the reason "not configured".
    OnDeviceModel::Availability availability{false, QStringLiteral("not configured")};
    // The local copy keeps the model alive through the wait even if the service and its own
    // reference go away.
    if (const std::shared_ptr<OnDeviceModel> model = m_model)
        availability = co_await model->availability();
    if (!self)
        co_return;
    QString message;
    if (availability.available) {
        message = QStringLiteral("On-device classification ready");
        Log::line(QStringLiteral("DocumentClassification: Foundation Models available"));
    } else if (availability.notReady) {
        message = QStringLiteral("AI model downloading...");
        Log::line(QStringLiteral("DocumentClassification: Model not ready"));
    } else {
        message = QStringLiteral("AI unavailable");
        Log::line(QStringLiteral("DocumentClassification: Unavailable - ") + availability.reason);
    }
    // The value is stored before the signal, so a slot that reads the property sees the new state;
    // an unchanged state sends nothing.
    if (m_isFoundationModelsAvailable != availability.available) {
        m_isFoundationModelsAvailable = availability.available;
        Q_EMIT isFoundationModelsAvailableChanged();
    }
    if (m_availabilityMessage != message) {
        m_availabilityMessage = message;
        Q_EMIT availabilityMessageChanged();
    }
}

QCoro::Task<DocumentType> DocumentClassificationService::classifyDocument(QUuid documentId, QString text)
{
    // Taken from the whole text, not the sample, so an edit beyond the part the model reads also
    // makes the cached result stale.
    const size_t contentHash = hashOf(text);
    // Both the text's hash and the age must fit: a result made at 10:00:00 still serves at
    // 10:29:59 but no longer at 10:30:00. A stale entry is left in place until a new result
    // overwrites it.
    if (const auto cached = m_classifications.constFind(documentId);
        cached != m_classifications.cend() && cached->contentHash == contentHash
        && cached->classifiedAt.secsTo(Clock::current().now()) < cacheValidityInterval.count()) {
        Log::line(QStringLiteral("DocumentClassification: Using cached result for ") + Uuid::text(documentId)
                  + QStringLiteral(" - ") + DocumentTypes::rawValue(cached->documentType));
        co_return cached->documentType;
    }
    // Characters are counted as graphemes, so 199 give unknown and 200 go on. This unknown is not
    // cached.
    if (const qsizetype length = Graphemes::count(text); length < minContentLength) {
        Log::line(QStringLiteral("DocumentClassification: Content too short (") + QString::number(length)
                  + QStringLiteral(" chars), using .unknown"));
        co_return DocumentType::unknown;
    }
    if (m_isFoundationModelsAvailable)
        co_return co_await classifyWithFoundationModels(documentId, std::move(text), contentHash);
    co_return classifyHeuristically(documentId, text, contentHash);
}

void DocumentClassificationService::invalidateCache(const QUuid &documentId)
{
    m_classifications.remove(documentId);
    Log::line(QStringLiteral("DocumentClassification: Invalidated cache for ") + Uuid::text(documentId));
}

QCoro::Task<DocumentType> DocumentClassificationService::classifyWithFoundationModels(QUuid documentId, QString text,
                                                                                      size_t contentHash)
{
    // One model request runs at a time, whichever document it is for. The unknown returned here is
    // not stored, so a later call can still classify the document.
    if (m_isClassifying) {
        Log::line(QStringLiteral("DocumentClassification: Already classifying, returning .unknown"));
        co_return DocumentType::unknown;
    }
    if (!m_model)
        co_return classifyHeuristically(documentId, text, contentHash);
    setClassifying(true);
    const QPointer<DocumentClassificationService> self(this);
    const std::shared_ptr<OnDeviceModel> model = m_model;
    // left() counts UTF-16 units, so the limit of 2000 characters is first turned into a unit
    // offset; a plain left(2000) could cut a character in half.
    const QString sample = text.left(Graphemes::advance(text, 0, maxSampleLength));
    // A type the model made up is no failure: the document then counts as of no known type.
    const QStringList hintOnly{typeProperty};
    const QString prompt = promptFor(sample);
    const OpenAI::JSONSchema::Node schema = classificationSchema();
    // Stays empty when the model throws. The fallback waits until after the handler, because the
    // service's existence has to be checked before a member is used.
    std::optional<QJsonObject> answer;
    try {
        answer = co_await model->generate(instructions, prompt, schema, hintOnly);
    } catch (...) {
        Log::line(QStringLiteral("DocumentClassification: Foundation Models failed - ")
                  + describeError(std::current_exception()));
    }
    if (!self)
        co_return DocumentType::unknown;
    // Cleared before success and failure part ways; otherwise a failed request would leave the
    // flag set and later model calls would all get unknown.
    setClassifying(false);
    if (!answer)
        co_return classifyHeuristically(documentId, text, contentHash);
    // A name that matches no type becomes unknown and is cached like a proper result, so the model
    // is not asked again for the same text while the entry is valid.
    const DocumentType type =
        DocumentTypes::fromRawValue(answer->value(typeProperty).toString()).value_or(DocumentType::unknown);
    // A missing or non-numeric confidence reads as 0, and missing reasoning as an empty string;
    // neither discards the type.
    const double confidence = answer->value(u"confidence").toDouble();
    const QString reasoning = answer->value(u"reasoning").toString();
    m_classifications.insert(documentId, {type, confidence, reasoning, Clock::current().now(), contentHash});
    Log::line(QStringLiteral("DocumentClassification: ") + DocumentTypes::rawValue(type)
              + QStringLiteral(" (confidence: ") + QString::number(confidence, 'f', 2) + QStringLiteral(") - ")
              + reasoning);
    co_return type;
}

DocumentType DocumentClassificationService::classifyHeuristically(const QUuid &documentId, const QString &text,
                                                                  size_t contentHash)
{
    const DocumentTypeScores scores = ClassificationHeuristic::scores(text);
    const DocumentType type = ClassificationHeuristic::decide(scores);
    // The 0.5 is a fixed mark for keyword results, not worked out from the scores. Inserting
    // replaces an earlier entry of the same document.
    m_classifications.insert(documentId, {type, 0.5, heuristicReasoning, Clock::current().now(), contentHash});
    Log::line(QStringLiteral("DocumentClassification: Heuristic result - ") + DocumentTypes::rawValue(type)
              + QStringLiteral(" (scores: ") + scoresText(scores) + u')');
    return type;
}

// Equal hashes stand for equal texts, which lets the cache do without a copy of each document.
size_t DocumentClassificationService::hashOf(const QString &text)
{
    return qHash(text);
}

void DocumentClassificationService::setClassifying(bool classifying)
{
    if (m_isClassifying == classifying)
        return;
    m_isClassifying = classifying;
    Q_EMIT isClassifyingChanged();
}
