#include "app/suggestions/services/SignificanceScreeningService.h"

#include "app/llm/OnDeviceModel.h"
#include "app/suggestions/SignificanceHeuristic.h"

SignificanceScreeningService::SignificanceScreeningService(std::shared_ptr<OnDeviceModel> model, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
{
}

SignificanceScreeningService::~SignificanceScreeningService() = default;

QCoro::Task<void> SignificanceScreeningService::checkFoundationModelsAvailability()
{
    co_return;
}

QCoro::Task<QList<SignificanceResult>> SignificanceScreeningService::screenParagraphs(QList<TrackedParagraph> paragraphs)
{
    co_return heuristicScreen(paragraphs);
}

QList<SignificanceResult> SignificanceScreeningService::heuristicScreen(const QList<TrackedParagraph> &paragraphs)
{
    QList<SignificanceResult> results;
    for (const TrackedParagraph &paragraph : paragraphs) {
        const HeuristicAssessment assessment = SignificanceHeuristic::analyze(paragraph.content);
        results.append({paragraph.contentHash, assessment.isSignificant, assessment.claimCount,
                        assessment.contentType, heuristicReasoning});
    }
    return results;
}

QCoro::Task<QList<SignificanceResult>>
SignificanceScreeningService::screenWithFoundationModels(QList<TrackedParagraph> paragraphs)
{
    co_return heuristicScreen(paragraphs);
}

void SignificanceScreeningService::setScreening(bool screening)
{
    if (m_isScreening == screening)
        return;
    m_isScreening = screening;
    Q_EMIT isScreeningChanged();
}
