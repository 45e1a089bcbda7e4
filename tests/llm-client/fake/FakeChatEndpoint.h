#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <optional>

/// An OpenAI-compatible chat-completions server on 127.0.0.1 that answers with
/// scripted replies, in order: JSON answers, error statuses, server-sent-event
/// streams written piece by piece (and cut anywhere), slow answers and answers
/// that never come. It records every request it receives.
///
/// It is strict about the tool protocol, as the hosted services are: a request
/// whose messages break it (an empty "tool_calls" list, a call without an id,
/// a call left without its tool result before the next other message, a tool
/// result that answers no open call) is answered 400 with the reason, takes no
/// scripted reply, and its reason is kept in protocolErrors().
class FakeChatEndpoint : public QObject {
public:
  struct Reply {
    int status = 200;
    QByteArray contentType = "application/json";
    /// Written one after another, each after delayMs; for a JSON answer there
    /// is one.
    QList<QByteArray> chunks;
    /// Waited before the status line and before each further chunk.
    int delayMs = 0;
    /// Declares the body's full length but closes after the chunks: the answer
    /// is cut.
    bool cutBody = false;
    /// Never answers (the client's time limit must end the exchange).
    bool silent = false;
    /// Sent as the Location header when not empty (a redirect).
    QByteArray location = {};
  };

  struct Request {
    QByteArray method;
    QByteArray path;
    /// Header names in lower case.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QJsonObject json() const;
  };

  FakeChatEndpoint();

  QUrl url() const;
  void enqueue(Reply reply) { m_replies.push_back(std::move(reply)); }
  /// Answers every "GET /v1/models" with the reply instead of a scripted one,
  /// whoever asks and however often (a local model's availability probe).
  void answerModelsWith(Reply reply) { m_modelsAnswer = std::move(reply); }
  const QList<Request> &requests() const { return m_requests; }
  /// Refuses, from now on, requests whose tools or tool calls have a function
  /// name outside ^[a-zA-Z0-9_-]{1,64}$, as hosted endpoints do.
  void refuseUnacceptedToolNames() { m_checkToolNames = true; }
  /// The first tool or tool-call name of the body that such an endpoint
  /// refuses; none when all qualify.
  static std::optional<QString> unacceptedToolName(const QJsonObject &body);
  /// Why requests broke the tool protocol, one entry per refused request.
  const QStringList &protocolErrors() const { return m_protocolErrors; }
  /// Why the messages of a request body break the tool protocol; none when
  /// they keep it.
  static std::optional<QString> protocolBreak(const QJsonObject &body);

  /// A 200 answer with a chat-completions body whose first choice is the
  /// message.
  static Reply message(const QJsonObject &message,
                       const QString &finishReason = QStringLiteral("stop"));
  /// A 200 answer whose first choice's message is the text.
  static Reply text(const QString &content);
  /// An answer with this status and body.
  static Reply status(int status, const QByteArray &body = {},
                      const QByteArray &contentType = "application/json");
  /// A redirect with this status to the address.
  static Reply redirect(int status, const QUrl &to);
  /// A 200 event stream: one chunk event per piece, then "data: [DONE]" unless
  /// the stream is cut.
  static Reply stream(const QStringList &pieces, bool done = true);
  /// The "data: ..." event of one streamed piece.
  static QByteArray pieceEvent(const QString &piece);

private:
  void readFrom(QTcpSocket *socket);
  void answer(QTcpSocket *socket, Reply reply);

  QHash<QTcpSocket *, QByteArray> m_buffers;
  std::deque<Reply> m_replies;
  std::optional<Reply> m_modelsAnswer;
  QList<Request> m_requests;
  QStringList m_protocolErrors;
  bool m_checkToolNames = false;
  /// Last, so that its connections, which report to the members above as they
  /// close, go first.
  QTcpServer m_server;
};
