/*
 * Plays a chat completion server on a loopback port, run by the event loop of the thread that owns
 * it. readFrom gathers the bytes of each connection until a request is whole, records it and
 * checks its messages and tool names. It then picks a 400, the fixed model listing or the next
 * scripted reply, and answer sends that in timed parts before it closes the connection. The static
 * functions at the end build the replies that tests put in the queue.
 */
#include "llm-client/fake/FakeChatEndpoint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// A body that is empty or no JSON object gives an empty object. A GET therefore passes the checks
// in readFrom, which find no messages or tools in it.
QJsonObject FakeChatEndpoint::Request::json() const {
  return QJsonDocument::fromJson(body).object();
}

FakeChatEndpoint::FakeChatEndpoint() {
  // Port 0 lets the system choose a free port, so several endpoints can run at once. url() reports
  // the port that was chosen.
  m_server.listen(QHostAddress::LocalHost, 0);
  connect(&m_server, &QTcpServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
      connect(socket, &QTcpSocket::readyRead, this,
              [this, socket] { readFrom(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      // Buffers are keyed by the socket's address, which a later socket may get again. Removing
      // the entry keeps leftover bytes out of that connection's first request.
      connect(socket, &QObject::destroyed, this,
              [this, socket] { m_buffers.remove(socket); });
    }
  });
}

QUrl FakeChatEndpoint::url() const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

// Runs for each arrival of data and returns early until the headers and then the whole body are in
// the buffer.
void FakeChatEndpoint::readFrom(QTcpSocket *socket) {
  QByteArray &buffer = m_buffers[socket];
  buffer.append(socket->readAll());
  const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
  if (headerEnd < 0)
    return;
  Request request;
  const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
  // value() below yields an empty string for a missing part, where at() would go out of range on a
  // malformed request line.
  const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
  request.method = requestLine.value(0);
  request.path = requestLine.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines.at(i).indexOf(':');
    // Splitting at the first colon keeps values that contain one, such as a host with its port.
    // Names are stored in lower case, which the lookup of content-length relies on.
    if (colon > 0)
      request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                             lines.at(i).mid(colon + 1).trimmed());
  }
  const qsizetype length = request.headers.value("content-length").toLongLong();
  // The 4 is the size of the blank-line separator. With the separator at offset 100 and a length
  // of 50, the request is whole at 154 bytes. Without a content-length header the length is 0 and
  // the headers alone are enough.
  if (buffer.size() < headerEnd + 4 + length)
    return;
  request.body = buffer.mid(headerEnd + 4, length);
  buffer.remove(0, headerEnd + 4 + length);
  // Recorded before the checks, so a refused request also shows up among the requests.
  m_requests.append(request);
  std::optional<QString> broken = protocolBreak(request.json());
  // A break of the message order takes precedence; a tool name is reported only if there is none
  // and the name check is switched on.
  if (const std::optional<QString> name = unacceptedToolName(request.json());
      !broken && name && m_checkToolNames)
    broken = QStringLiteral("invalid function name: ") + *name;
  if (broken) {
    m_protocolErrors.append(*broken);
    const QJsonObject error{
        {QStringLiteral("error"),
         QJsonObject{{QStringLiteral("message"), *broken},
                     {QStringLiteral("type"),
                      QStringLiteral("invalid_request_error")}}}};
    // A refusal returns before the queue is touched, so the scripted reply stays there for the
    // next request.
    answer(socket, status(400, QJsonDocument(error).toJson(QJsonDocument::Compact)));
    return;
  }
  // With a fixed listing set, availability checks do not use up the replies meant for the chat
  // requests.
  if (m_modelsAnswer && request.method == "GET" &&
      request.path.endsWith("/v1/models")) {
    answer(socket, *m_modelsAnswer);
    return;
  }
  // An unexpected request gets a 500 at once and does not leave the client waiting for an answer.
  Reply reply = m_replies.empty()
                    ? status(500, R"({"error":"no scripted reply"})")
                    : m_replies.front();
  if (!m_replies.empty())
    m_replies.pop_front();
  answer(socket, std::move(reply));
}

void FakeChatEndpoint::answer(QTcpSocket *socket, Reply reply) {
  // The connection stays open without a single byte being sent, which leaves it to the client to
  // give up.
  if (reply.silent)
    return;
  const bool isStream = reply.contentType.startsWith("text/event-stream");
  qsizetype length = 0;
  for (const QByteArray &chunk : reply.chunks)
    length += chunk.size();
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) +
                    " Status\r\nContent-Type: " + reply.contentType +
                    "\r\nConnection: close\r\n";
  if (!reply.location.isEmpty())
    head += "Location: " + reply.location + "\r\n";
  // A stream carries no length, and its end is marked by the close. With cutBody the header
  // promises 100 bytes more than follow, 112 for a body of 12, so the client sees the connection
  // end too early.
  if (!isStream)
    head += "Content-Length: " +
            QByteArray::number(length + (reply.cutBody ? 100 : 0)) + "\r\n";
  head += "\r\n";
  // The head, then each chunk, each after the delay; then the connection
  // closes.
  auto parts = std::make_shared<QList<QByteArray>>(QList<QByteArray>{head} +
                                                   reply.chunks);
  auto index = std::make_shared<qsizetype>(0);
  // The function holds a pointer to itself and to its state, so all of it lives on after answer
  // has returned. With a delay of 50 ms and two chunks, the head goes out at about 50 ms, the
  // chunks at 100 and 150, and the close comes at 200.
  auto step = std::make_shared<std::function<void()>>();
  // Becomes null when the socket is deleted, as happens after the client has hung up.
  const QPointer<QTcpSocket> target(socket);
  *step = [target, parts, index, step, delay = reply.delayMs] {
    if (!target)
      return;
    if (*index >= parts->size()) {
      target->disconnectFromHost();
      *step = {}; // ends the cycle of the shared pointers
      return;
    }
    target->write(parts->at((*index)++));
    // Passes the part on to the system right away, so that it does not wait in Qt's buffer to be
    // joined with the next one.
    target->flush();
    QTimer::singleShot(delay, target, [step] {
      if (*step)
        (*step)();
    });
  };
  QTimer::singleShot(reply.delayMs, socket, [step] { (*step)(); });
}

// Walks the messages in order and returns the first broken rule, or nothing. Each tool call must
// be answered by a tool message before another kind of message or the end. After calls a and b, a
// result for a followed by a user message is a break, because b is still open.
std::optional<QString>
FakeChatEndpoint::protocolBreak(const QJsonObject &body) {
  // The ids of the last assistant message's calls that still wait for their
  // result.
  QSet<QString> open;
  const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const QJsonObject message = messages.at(i).toObject();
    const QString role = message.value(QLatin1String("role")).toString();
    const QString at = QStringLiteral(" (message %1)").arg(i);
    if (role == QLatin1String("tool")) {
      const QString id = message.value(QLatin1String("tool_call_id")).toString();
      // remove() is false for an unknown id and also for one already answered, so a second result
      // for the same call is refused too.
      if (!open.remove(id))
        return QStringLiteral("tool message answers no open tool call ") +
               id + at;
      continue;
    }
    if (!open.isEmpty())
      return QStringLiteral("tool calls without a result before the next "
                            "message") +
             at;
    if (role != QLatin1String("assistant") ||
        !message.contains(QLatin1String("tool_calls")))
      continue;
    const QJsonArray calls = message.value(QLatin1String("tool_calls")).toArray();
    if (calls.isEmpty())
      return QStringLiteral("empty tool_calls") + at;
    for (const QJsonValue &call : calls) {
      const QString id = call.toObject().value(QLatin1String("id")).toString();
      const QJsonObject function =
          call.toObject().value(QLatin1String("function")).toObject();
      // No call is open when an assistant message begins, so ids need to be unique only within
      // that message; a later one may use them again.
      if (id.isEmpty() || open.contains(id))
        return QStringLiteral("tool call without a unique id") + at;
      if (!function.value(QLatin1String("name")).isString() ||
          !function.value(QLatin1String("arguments")).isString())
        return QStringLiteral("tool call without name or arguments") + at;
      open.insert(id);
    }
  }
  if (!open.isEmpty())
    return QStringLiteral("tool calls without a result at the end");
  return std::nullopt;
}

// Returns the first name that is not 1 to 64 ASCII letters, digits, underscores or hyphens, such
// as one with a dot. A missing name reads as an empty string and is returned as well, so callers
// must test the optional and not the text.
std::optional<QString>
FakeChatEndpoint::unacceptedToolName(const QJsonObject &body) {
  static const QRegularExpression accepted(
      QStringLiteral("^[a-zA-Z0-9_-]{1,64}$"));
  QJsonArray calls = body.value(QLatin1String("tools")).toArray();
  // Calls in the message history are checked along with the offered tools, as both carry the name
  // under "function".
  for (const QJsonValue &message : body.value(QLatin1String("messages")).toArray())
    for (const QJsonValue &call :
         message.toObject().value(QLatin1String("tool_calls")).toArray())
      calls.append(call);
  for (const QJsonValue &call : calls) {
    const QString name = call.toObject()
                             .value(QLatin1String("function"))
                             .toObject()
                             .value(QLatin1String("name"))
                             .toString();
    if (!accepted.match(name).hasMatch())
      return name;
  }
  return std::nullopt;
}

// Wraps the message as the single choice of a completion and sends it as one chunk.
FakeChatEndpoint::Reply FakeChatEndpoint::message(const QJsonObject &message,
                                                  const QString &finishReason) {
  const QJsonObject choice{{QStringLiteral("index"), 0},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("finish_reason"), finishReason}};
  const QJsonObject body{
      {QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
      {QStringLiteral("object"), QStringLiteral("chat.completion")},
      {QStringLiteral("choices"), QJsonArray{choice}},
      {QStringLiteral("usage"),
       QJsonObject{{QStringLiteral("total_tokens"), 12}}}};
  return {200,
          "application/json",
          {QJsonDocument(body).toJson(QJsonDocument::Compact)}};
}

FakeChatEndpoint::Reply FakeChatEndpoint::text(const QString &content) {
  return message({{QStringLiteral("role"), QStringLiteral("assistant")},
                  {QStringLiteral("content"), content}});
}

// Has no chunks, so only the head is sent, with a content length of 0.
FakeChatEndpoint::Reply FakeChatEndpoint::redirect(int status, const QUrl &to) {
  Reply reply{status, "text/plain", {}};
  reply.location = to.toEncoded();
  return reply;
}

FakeChatEndpoint::Reply
FakeChatEndpoint::status(int status, const QByteArray &body,
                         const QByteArray &contentType) {
  return {status, contentType, {body}};
}

// Compact JSON escapes line breaks inside the piece, so the event keeps to one data line and only
// the blank line at its end completes it.
QByteArray FakeChatEndpoint::pieceEvent(const QString &piece) {
  const QJsonObject delta{{QStringLiteral("content"), piece}};
  const QJsonObject chunk{
      {QStringLiteral("choices"),
       QJsonArray{QJsonObject{{QStringLiteral("delta"), delta}}}}};
  return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) +
         "\n\n";
}

// Each piece is a chunk of its own, and answer therefore sends it separately after the delay. Two
// pieces with done set make three chunks; without it the stream ends by the close alone.
FakeChatEndpoint::Reply FakeChatEndpoint::stream(const QStringList &pieces,
                                                 bool done) {
  Reply reply{200, "text/event-stream", {}};
  for (const QString &piece : pieces)
    reply.chunks.append(pieceEvent(piece));
  if (done)
    reply.chunks.append("data: [DONE]\n\n");
  return reply;
}
