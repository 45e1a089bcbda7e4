/*
 * Judges which paragraphs hold claims worth checking, by one model request for a batch or by rules
 * for each paragraph. screenParagraphs is the gate: it turns calls away while a screening runs or
 * shortly after one, then picks the model or the rules. Results carry the paragraph's content
 * hash, by which they can be matched to their paragraphs. The rules also answer for paragraphs too
 * long for a request and for a batch whose request failed.
 */
#include "app/suggestions/services/SignificanceScreeningService.h"

#include "app/suggestions/SignificanceHeuristic.h"
#include "llm-client/LanguageModelErrors.h"
#include "llm-client/OnDeviceModel.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include <QJsonObject>
#include <QPointer>

namespace {
const QString instructions =
    QStringLiteral("Determine if text contains factual claims worth verifying. Focus on statistics, dates, "
                   "historical events, scientific claims, and attributed statements.");
const QString promptLead =
    QStringLiteral("Assess whether the following text contains factual claims worth fact-checking:");

OpenAI::JSONSchema::Node property(const QString &type, const QString &description)
{
    return std::make_shared<OpenAI::JSONSchema>(type, std::nullopt, std::nullopt, nullptr, description);
}

/// The assessment the model fills in, with its descriptions and guides.
OpenAI::JSONSchema::Node assessmentSchema()
{
    // The bounds are set on the node as well as named in the description, so the range has to be
    // changed in both.
    const OpenAI::JSONSchema::Node claimCount =
        property(QStringLiteral("integer"), QStringLiteral("Number of distinct factual claims detected (0-10)"));
    claimCount->minimum = 0;
    claimCount->maximum = 10;
    const OpenAI::JSONSchema::Node contentType =
        property(QStringLiteral("string"), QStringLiteral("The type of content"));
    contentType->enumValues =
        QStringList{QStringLiteral("factual_claim"), QStringLiteral("opinion"), QStringLiteral("creative"),
                    QStringLiteral("procedural"), QStringLiteral("metadata")};
    QMap<QString, OpenAI::JSONSchema::Node> properties{
        {QStringLiteral("isSignificant"),
         property(QStringLiteral("boolean"),
                  QStringLiteral("Whether the text contains factual claims worth verifying"))},
        {QStringLiteral("claimCount"), claimCount},
        {QStringLiteral("reasoning"),
         property(QStringLiteral("string"), QStringLiteral("Brief reason for the assessment (1 sentence)"))},
        {QStringLiteral("contentType"), contentType},
    };
    return std::make_shared<OpenAI::JSONSchema>(
        QStringLiteral("object"), properties,
        QStringList{QStringLiteral("isSignificant"), QStringLiteral("claimCount"), QStringLiteral("reasoning"),
                    QStringLiteral("contentType")},
        nullptr, QStringLiteral("Assessment of whether text contains claims that warrant fact-checking"));
}

// Index 3 with content "Text" gives "[PARAGRAPH 3]", a line feed, "Text" and a blank line. The
// index is the position in the document, so the numbers within one prompt may have gaps.
QString blockOf(const TrackedParagraph &paragraph)
{
    return QStringLiteral("[PARAGRAPH ") + QString::number(paragraph.index) + QStringLiteral("]\n") + paragraph.content
           + QStringLiteral("\n\n");
}

/// The paragraphs of one model request and the text it sends.
struct ModelBatch
{
    QList<TrackedParagraph> included;
    QString combinedText;
    /// Paragraphs whose block alone is over the budget: the rules answer for them.
    QList<TrackedParagraph> oversized;
};

// Fills the request in the given order. With a limit of 100 and blocks of 60, 120, 30 and 20
// characters, the first is taken, the second set aside as oversized, the third taken to make 90,
// and the fourth would make 110 and ends the walk.
ModelBatch batchOf(const QList<TrackedParagraph> &paragraphs)
{
    ModelBatch batch;
    qsizetype used = 0;
    for (const TrackedParagraph &paragraph : paragraphs) {
        const QString block = blockOf(paragraph);
        // The whole block is measured, with its heading and blank line, since that is what gets
        // sent; the lead sentence of the prompt is not counted.
        const qsizetype length = Graphemes::count(block);
        // A paragraph too long for any request is screened by the rules instead of ending the walk.
        if (length > SignificanceScreeningService::maxScreeningChars) {
            batch.oversized.append(paragraph);
            continue;
        }
        // Paragraphs from here on are in neither list and get no result from this call.
        if (used + length > SignificanceScreeningService::maxScreeningChars)
            break;
        batch.combinedText += block;
        batch.included.append(paragraph);
        used += length;
    }
    return batch;
}

// The model gives one assessment for the whole batch, so each paragraph gets the same verdict and
// the claim count is that of the batch, not its own. Missing values read as false, 0 or empty
// text.
QList<SignificanceResult> resultsFromAssessment(const QList<TrackedParagraph> &paragraphs,
                                                const QJsonObject &assessment)
{
    QList<SignificanceResult> results;
    for (const TrackedParagraph &paragraph : paragraphs) {
        results.append({paragraph.contentHash, assessment.value(u"isSignificant").toBool(),
                        assessment.value(u"claimCount").toInt(), assessment.value(u"contentType").toString(),
                        assessment.value(u"reasoning").toString()});
    }
    return results;
}
} // namespace

SignificanceScreeningService::SignificanceScreeningService(std::shared_ptr<OnDeviceModel> model, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
{
    // The check goes on after the constructor returns; screenings before its answer use the rules.
    checkFoundationModelsAvailability();
}

SignificanceScreeningService::~SignificanceScreeningService() = default;

QCoro::Task<void> SignificanceScreeningService::checkFoundationModelsAvailability()
{
    if (!m_model)
        co_return;
    const QPointer<SignificanceScreeningService> self(this);
    const std::shared_ptr<OnDeviceModel> model = m_model;
    const OnDeviceModel::Availability availability = co_await model->availability();
    // The service's existence is tested first, as the second half reads a member and would touch a
    // deleted object.
    if (!self || m_isFoundationModelsAvailable == availability.available)
        co_return;
    m_isFoundationModelsAvailable = availability.available;
    Q_EMIT isFoundationModelsAvailableChanged();
}

// An empty list means that nothing was screened, be it for empty input, the cooldown or a running
// screening; the caller cannot tell these apart from the result.
QCoro::Task<QList<SignificanceResult>>
SignificanceScreeningService::screenParagraphs(QList<TrackedParagraph> paragraphs)
{
    if (paragraphs.isEmpty())
        co_return {};
    const QDateTime now = Clock::current().now();
    // Compared in milliseconds, so that a part of a second counts too. Before the first screening
    // there is no time and no wait.
    if (m_lastScreeningTime && m_lastScreeningTime->msecsTo(now) < std::chrono::milliseconds(screeningCooldown).count())
        co_return {};
    if (m_isScreening)
        co_return {};
    // Set before the first wait, so a second call arriving while the model works is turned away
    // above.
    setScreening(true);
    const QPointer<SignificanceScreeningService> self(this);
    QList<SignificanceResult> results;
    if (m_isFoundationModelsAvailable)
        results = co_await screenWithFoundationModels(std::move(paragraphs));
    else
        results = heuristicScreen(paragraphs);
    // The service may have been deleted during the wait; the results are local and are returned
    // regardless. The cooldown starts at the end of a screening, so a slow model does not use it
    // up.
    if (self) {
        setScreening(false);
        m_lastScreeningTime = Clock::current().now();
    }
    co_return results;
}

QList<SignificanceResult> SignificanceScreeningService::heuristicScreen(const QList<TrackedParagraph> &paragraphs)
{
    QList<SignificanceResult> results;
    for (const TrackedParagraph &paragraph : paragraphs) {
        const HeuristicAssessment assessment = SignificanceHeuristic::analyze(paragraph.content);
        results.append({paragraph.contentHash, assessment.isSignificant, assessment.claimCount, assessment.contentType,
                        heuristicReasoning});
    }
    return results;
}

QCoro::Task<QList<SignificanceResult>>
SignificanceScreeningService::screenWithFoundationModels(QList<TrackedParagraph> paragraphs)
{
    const ModelBatch batch = batchOf(paragraphs);
    // Oversized paragraphs are answered first, so the results can be in another order than the
    // input and should be matched by hash rather than by position.
    QList<SignificanceResult> results = heuristicScreen(batch.oversized);
    // With nothing to send, a request would carry the lead sentence alone, so the rule results are
    // returned as they are.
    if (batch.included.isEmpty() || !m_model)
        co_return results;
    const std::shared_ptr<OnDeviceModel> model = m_model;
    const QString prompt = promptLead + QStringLiteral("\n\n") + batch.combinedText;
    const OpenAI::JSONSchema::Node schema = assessmentSchema();
    try {
        // Results are added once the whole answer is there, so a failed request leaves no partial
        // entries and the handler below adds the batch just once.
        const QJsonObject assessment = co_await model->generate(instructions, prompt, schema);
        results += resultsFromAssessment(batch.included, assessment);
    } catch (...) {
        Log::line(QStringLiteral("SignificanceScreening: Foundation Models failed - ")
                  + describeError(std::current_exception()));
        results += heuristicScreen(batch.included);
    }
    co_return results;
}

void SignificanceScreeningService::setScreening(bool screening)
{
    if (m_isScreening == screening)
        return;
    m_isScreening = screening;
    Q_EMIT isScreeningChanged();
}
