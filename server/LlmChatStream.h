#pragma once

#include <QByteArray>
#include <QHttpServerResponder>

class BackendCore;

/// POST "/api/llm/chat-stream": a chat reply streamed as server-sent events.
/// The request carries the session token as "Authorization: Bearer <token>" and
/// the body {"model", "messages", "tools"?}. Answers 401 without a valid token,
/// 400 for another body, 503 ("LLM_NOT_CONFIGURED: ...") without an endpoint,
/// 429 with the rate-limit object over the daily limit, 502 when the endpoint
/// fails before the first piece; otherwise 200 with one "data:
/// {"choices":[{"delta":{"content": piece}}]}" event per piece, "tool_calls"
/// parts in the delta as the endpoint streams them (under the request's own
/// tool names, which endpoints may not take as they are), and "data: [DONE]"
/// at the end. A failure after the first piece ends the stream with an
/// "event: error" whose data is {"error": message}, and no
/// "[DONE]". The connection closes after the stream.
void serveChatStream(BackendCore &core, const QByteArray &authorization, const QByteArray &body,
                     QHttpServerResponder &&responder);
