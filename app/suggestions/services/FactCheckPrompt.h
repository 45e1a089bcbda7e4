#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

/// The wording of the fact-check request for finished paragraphs. Texts have no final line feed.
namespace FactCheckPrompt {
/// The system message: what to check, the answer's format and one example; typeNames are the names of the
/// types asked for.
QString systemPrompt(const QStringList &typeNames);
/// The user message: the paragraphs between "---" lines, a blank line between two, then the document's
/// context between "---" lines.
QString userMessage(const QStringList &paragraphs, const QString &documentContext);
/// The two chat messages ({"role", "content"}: system, then user).
QJsonArray messages(const QStringList &typeNames, const QStringList &paragraphs, const QString &documentContext);
} // namespace FactCheckPrompt
