/*
 * Builds the speech-to-text services and joins them to the backend. The recognizer gets a callable
 * instead of a fixed address, so each request works out its URL and fetches a session token when
 * it needs them. The recognizer comes first because the transcription service holds a reference to
 * it.
 */
#include "app/state/AppState.h"

#include "app/agent/AutonomousAgentService.h"
#include "app/backend/ConvexService.h"
#include "app/llm/GroqService.h"
#include "app/transcripts/LlmTranscriptionRoute.h"
#include "app/transcripts/QtAudioCapture.h"
#include "app/transcripts/SpeechRecognitionService.h"
#include "app/transcripts/TranscriptPreferences.h"
#include "app/transcripts/TranscriptionService.h"

namespace {
/// The backend's transcription route beside its streaming chat route, and the same session token.
QCoro::Task<TranscriptionEndpoint> transcriptionEndpoint(QPointer<GroqService> groq, QPointer<ConvexService> convex)
{
    if (!groq || !convex)
        throw FolivoError(QStringLiteral("The backend is not configured."));
    QUrl url = GroqService::chatStreamUrl(convex->deploymentUrl(), groq->siteUrl());
    if (!url.isValid())
        throw FolivoError(QStringLiteral("The backend has no address for transcriptions."));
    // Swaps only the chat route at the end of the path for the transcription one, so a prefix
    // before it survives.
    url.setPath(url.path().chopped(GroqService::chatStreamPath.size()) + transcriptionRoutePath);
    // Neither service is used after this suspension, so either may disappear while the token is on
    // its way.
    const QString token = co_await groq->fetchSessionToken();
    co_return TranscriptionEndpoint{url, token};
}
} // namespace

void AppState::buildTranscription(UserDefaults &defaults)
{
    // Guarded pointers go by value into the coroutine, which can therefore outlive this closure.
    ServerRecognizer::EndpointSource endpoint = [groq = QPointer<GroqService>(m_groq),
                                                 convex = QPointer<ConvexService>(&m_convexService)] {
        return transcriptionEndpoint(groq, convex);
    };
    m_speechRecognition = new SpeechRecognitionService(defaults, std::move(endpoint), this);
    std::unique_ptr<AudioCapture> capture =
        m_options.audioCapture ? m_options.audioCapture() : std::make_unique<QtAudioCapture>();
    m_transcription = new TranscriptionService(std::move(capture), *m_speechRecognition, this);
    // The preferences are read at each call, so later changes reach the agent.
    m_autonomousAgent->setPreferencesSource([] { return TranscriptPreferences::shared().promptText(); });
}
