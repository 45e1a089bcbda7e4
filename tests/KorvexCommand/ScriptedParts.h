/*
 * Scripted implementations of parts that KorvexCommand is built from, so tests can set the answers
 * and read back what was asked. A test sets public fields before an action, and the overridden
 * methods use them when called, recording arguments or counts as they go. No real model, screen or
 * keyboard is involved. Failures are thrown from inside coroutines, so they reach the caller when
 * it awaits the task.
 */
#pragma once

#include "KorvexCommand/KorvexCommand.h"

#include <QStringList>

#include <stdexcept>

/// An intent service whose verdicts and answers a test sets; it records what it was asked.
class ScriptedIntentService : public IntentService
{
public:
    void configure(std::shared_ptr<KorvexLLMService> service, IntentConfiguration configuration) override
    {
        m_service = std::move(service);
        m_configuration = configuration;
    }
    bool isLLMAvailable() const override
    {
        // The model is asked on each call, so a test can switch it off after configure.
        return m_configuration.enableLLMIntent && m_service && m_service->isAvailable();
    }
    bool supportsVision() const override { return vision; }

    QCoro::Task<IntentResult> resolveIntent(QString query, KorvexCommandContext context, std::optional<QString> image,
                                            QList<KorvexCommandDefinition>) override
    {
        resolvedQueries.append(query);
        lastContext = context;
        lastImage = image;
        co_return IntentResult(verdict);
    }

    QCoro::Task<QString> streamConversation(QString, KorvexCommandContext, QString screenDescription,
                                            KorvexLLMService::ChunkHandler onChunk) override
    {
        lastScreenDescription = screenDescription;
        QString sofar;
        // Loops over a copy, so the field can change while the coroutine runs. The handler gets
        // the text so far, not the single chunk: Hel, then Hello.
        for (const QString &chunk : QStringList(chunks)) {
            sofar += chunk;
            onChunk(sofar);
        }
        // Fails only after the chunks went out, so a test can have partial text on show when the
        // error arrives.
        if (streamFails)
            throw std::runtime_error("stream broke");
        co_return QString(sofar);
    }

    QCoro::Task<QString> continueWithToolResults(QString, KorvexCommandContext, QList<ToolExecutionResult> results,
                                                 QList<KorvexCommandDefinition>) override
    {
        toolResults = results;
        if (synthesisFails)
            throw std::runtime_error("synthesis broke");
        co_return QString(synthesis);
    }

    IntentResult verdict = Intent::FallbackToSearch{};
    bool vision = false;
    QStringList chunks;
    bool streamFails = false;
    QString synthesis;
    bool synthesisFails = false;
    QStringList resolvedQueries;
    KorvexCommandContext lastContext;
    std::optional<QString> lastImage;
    QString lastScreenDescription;
    QList<ToolExecutionResult> toolResults;

private:
    std::shared_ptr<KorvexLLMService> m_service;
    IntentConfiguration m_configuration;
};

/// A screen that captures as a test says.
class ScriptedVision : public ScreenVision
{
public:
    void setLLMService(std::shared_ptr<KorvexLLMService>) override {}
    QCoro::Task<std::optional<QString>> captureForVision() override
    {
        // Counted even when the capture then fails for want of an image.
        ++captures;
        if (!image)
            throw FolivoError(QStringLiteral("no window"));
        co_return std::optional<QString>(image);
    }
    QCoro::Task<QString> captureAndDescribe() override
    {
        ++descriptions;
        co_return QStringLiteral("a text editor");
    }

    std::optional<QString> image;
    int captures = 0;
    int descriptions = 0;
};

// Adds to counters that live outside it, because the panel is handed over to the controller and
// the test keeps no pointer to it. The counters must outlive the panel.
class CountingPanel : public CommandBarPresenter
{
public:
    explicit CountingPanel(int *presented, int *dismissed) : m_presented(presented), m_dismissed(dismissed) {}
    void present() override { ++*m_presented; }
    void dismiss() override { ++*m_dismissed; }

private:
    int *m_presented;
    int *m_dismissed;
};

class ScriptedHotkeys : public HotkeyRegistrar
{
public:
    QCoro::Task<std::unique_ptr<GlobalHotkey>> registerHotkey(HotkeyDefinition hotkey,
                                                              std::function<void()> onPress) override
    {
        // A refusal is thrown before anything is stored, so registered lists only accepted hotkeys
        // and press keeps the handler of the last accepted one.
        if (refusal)
            throw HotkeyError(*refusal);
        registered.append(hotkey);
        press = std::move(onPress);
        co_return std::make_unique<GlobalHotkey>();
    }

    std::optional<QString> refusal;
    QList<HotkeyDefinition> registered;
    // Calling it acts as pressing the hotkey. It is empty until a registration succeeds, and
    // calling it before that throws std::bad_function_call.
    std::function<void()> press;
};

/// Available, or not, as a test says; never called by the scripted intent service.
class StubModel : public KorvexLLMService
{
public:
    QCoro::Task<QJsonObject> chat(QJsonArray, std::optional<QJsonArray>) override { co_return QJsonObject(); }
    bool isAvailable() const override { return available; }
    bool supportsVision() const override { return false; }
    bool available = true;
};
