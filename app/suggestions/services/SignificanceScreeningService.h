#pragma once

#include "app/suggestions/TrackedParagraph.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class OnDeviceModel;

/// The verdict on one screened paragraph.
struct SignificanceResult
{
    /// The `contentHash` of the paragraph it belongs to.
    size_t paragraphHash = 0;
    bool isSignificant = false;
    int claimCount = 0;
    /// "factual_claim", "opinion", "creative", "procedural" or "metadata".
    QString contentType;
    /// One sentence from the model, or "Heuristic analysis".
    QString reasoning;

    friend bool operator==(const SignificanceResult &, const SignificanceResult &) = default;
};

/// Decides which finished paragraphs hold claims worth a cloud fact-check: the on-device model when it
/// answered at start, the pattern rules otherwise and on any failure of the model. Never fails. Main
/// thread only.
class SignificanceScreeningService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        bool isFoundationModelsAvailable READ isFoundationModelsAvailable NOTIFY isFoundationModelsAvailableChanged)
    Q_PROPERTY(bool isScreening READ isScreening NOTIFY isScreeningChanged)

public:
    /// Least time from the end of one screening to the start of the next.
    static constexpr std::chrono::seconds screeningCooldown{10};
    /// Budget, in characters, of the paragraph blocks sent to the model in one request.
    static constexpr qsizetype maxScreeningChars = 3000;
    static inline const QString heuristicReasoning = QStringLiteral("Heuristic analysis");

    /// Starts the one availability check of the model (none: the rules always answer).
    explicit SignificanceScreeningService(std::shared_ptr<OnDeviceModel> model, QObject *parent = nullptr);
    ~SignificanceScreeningService() override;

    bool isFoundationModelsAvailable() const { return m_isFoundationModelsAvailable; }
    bool isScreening() const { return m_isScreening; }
    /// When the last screening ended.
    const std::optional<QDateTime> &lastScreeningTime() const { return m_lastScreeningTime; }

    /// Asks the model whether it answers and records the outcome.
    QCoro::Task<void> checkFoundationModelsAvailability();
    /// Results for some, all or none of the paragraphs: none for an empty list, during the cooldown or
    /// while another screening runs.
    QCoro::Task<QList<SignificanceResult>> screenParagraphs(QList<TrackedParagraph> paragraphs);
    /// One result per paragraph, in order, from the pattern rules.
    static QList<SignificanceResult> heuristicScreen(const QList<TrackedParagraph> &paragraphs);
    /// One model request for the paragraphs that fit the budget; a paragraph whose block alone exceeds it
    /// gets the rules' result (listed first) and the walk goes on. Falls back to the rules on any failure.
    QCoro::Task<QList<SignificanceResult>> screenWithFoundationModels(QList<TrackedParagraph> paragraphs);

Q_SIGNALS:
    void isFoundationModelsAvailableChanged();
    void isScreeningChanged();

private:
    void setScreening(bool screening);

    std::shared_ptr<OnDeviceModel> m_model;
    bool m_isFoundationModelsAvailable = false;
    bool m_isScreening = false;
    std::optional<QDateTime> m_lastScreeningTime;
};
