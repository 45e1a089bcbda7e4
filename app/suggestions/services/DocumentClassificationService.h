#pragma once

#include "app/suggestions/DocumentType.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class OnDeviceModel;

/// One classification of a document, kept to be reused while the text is unchanged.
struct ClassificationResult
{
    DocumentType documentType = DocumentType::unknown;
    /// The model's confidence as returned, or 0.5 for the keyword rules.
    double confidence = 0;
    QString reasoning;
    QDateTime classifiedAt;
    /// Hash of the whole text the result was made from.
    size_t contentHash = 0;

    friend bool operator==(const ClassificationResult &, const ClassificationResult &) = default;
};

/// Decides which kind of writing a document is: the on-device model on a sample when it answered at
/// start, keywords of the whole text otherwise and on any failure of the model. Results are cached per
/// document for as long as the text is unchanged, at most 30 minutes. Never fails. Main thread only.
class DocumentClassificationService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        bool isFoundationModelsAvailable READ isFoundationModelsAvailable NOTIFY isFoundationModelsAvailableChanged)
    Q_PROPERTY(bool isClassifying READ isClassifying NOTIFY isClassifyingChanged)
    Q_PROPERTY(QString availabilityMessage READ availabilityMessage NOTIFY availabilityMessageChanged)

public:
    /// Shortest text, in characters, that is classified at all.
    static constexpr qsizetype minContentLength = 200;
    /// Length, in characters, of the sample the model reads.
    static constexpr qsizetype maxSampleLength = 2000;
    /// How long a cached result may be reused.
    static constexpr std::chrono::seconds cacheValidityInterval{1800};
    static inline const QString heuristicReasoning =
        QStringLiteral("Heuristic classification based on content patterns");

    /// Starts the one availability check of the model (none: keywords always answer).
    explicit DocumentClassificationService(std::shared_ptr<OnDeviceModel> model, QObject *parent = nullptr);
    ~DocumentClassificationService() override;

    bool isFoundationModelsAvailable() const { return m_isFoundationModelsAvailable; }
    bool isClassifying() const { return m_isClassifying; }
    const QString &availabilityMessage() const { return m_availabilityMessage; }
    const QHash<QUuid, ClassificationResult> &classifications() const { return m_classifications; }

    /// Asks the model whether it answers and records the outcome and its message.
    QCoro::Task<void> checkAvailability();
    /// The document's type: cached, unknown for a short text, else classified and stored.
    QCoro::Task<DocumentType> classifyDocument(QUuid documentId, QString text);
    /// Forgets the document's cached result.
    void invalidateCache(const QUuid &documentId);
    /// The model's classification of the first characters; unknown at once while another runs; the
    /// keywords on any failure.
    QCoro::Task<DocumentType> classifyWithFoundationModels(QUuid documentId, QString text, size_t contentHash);
    /// The keyword classification of the whole text, stored with confidence 0.5.
    DocumentType classifyHeuristically(const QUuid &documentId, const QString &text, size_t contentHash);
    /// The hash results are cached under.
    static size_t hashOf(const QString &text);

Q_SIGNALS:
    void isFoundationModelsAvailableChanged();
    void isClassifyingChanged();
    void availabilityMessageChanged();

private:
    void setClassifying(bool classifying);

    std::shared_ptr<OnDeviceModel> m_model;
    QHash<QUuid, ClassificationResult> m_classifications;
    bool m_isFoundationModelsAvailable = false;
    bool m_isClassifying = false;
    QString m_availabilityMessage = QStringLiteral("Checking...");
};
