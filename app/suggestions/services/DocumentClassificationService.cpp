#include "app/suggestions/services/DocumentClassificationService.h"

#include "app/llm/OnDeviceModel.h"
#include "app/suggestions/ClassificationHeuristic.h"

DocumentClassificationService::DocumentClassificationService(std::shared_ptr<OnDeviceModel> model, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
{
}

DocumentClassificationService::~DocumentClassificationService() = default;

QCoro::Task<void> DocumentClassificationService::checkAvailability()
{
    co_return;
}

QCoro::Task<DocumentType> DocumentClassificationService::classifyDocument(QUuid documentId, QString text)
{
    co_return classifyHeuristically(documentId, text, hashOf(text));
}

void DocumentClassificationService::invalidateCache(const QUuid &documentId)
{
    m_classifications.remove(documentId);
}

QCoro::Task<DocumentType> DocumentClassificationService::classifyWithFoundationModels(QUuid documentId, QString text,
                                                                                      size_t contentHash)
{
    co_return classifyHeuristically(documentId, text, contentHash);
}

DocumentType DocumentClassificationService::classifyHeuristically(const QUuid &, const QString &text, size_t)
{
    return ClassificationHeuristic::decide(ClassificationHeuristic::scores(text));
}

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
