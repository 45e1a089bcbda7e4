/*
 * Produces the wording around a tool run from the command id, its parameters and its result.
 * toolStatusText and actionConfirmation need only what is known before the result, while
 * formatToolResult works from the finished result. The document list and the search hits arrive as
 * JSON text inside the result's string map; textObjects parses them strictly, and if that fails
 * the result's own message is used instead. All functions are stateless and can be called in any
 * order.
 */
#include "KorvexCommand/ToolResultText.h"

#include "platform/Graphemes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A missing key and a value that is not a text both give none, which makes quotedStatus use its
// fallback; an empty text is kept.
std::optional<QString> textParameter(const QVariantMap &parameters, const char *key)
{
    const QVariant value = parameters.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString quotedStatus(const char *verb, const std::optional<QString> &subject, const char *fallback)
{
    // With the verb "Searching for" and the subject tax, the status reads: Searching for "tax"...
    if (!subject)
        return QString::fromLatin1(fallback);
    return QString::fromLatin1(verb) + QStringLiteral(" \"") + *subject + QStringLiteral("\"...");
}

/// The entry's text as an array of objects whose members are all texts; none when it is anything else.
std::optional<QList<QJsonObject>> textObjects(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    // One unfit entry rejects the whole array: {"title": "A", "pages": 3} fails because of the
    // number. An empty array is valid and gives an empty list, which callers must keep apart from
    // none: the first means nothing was found, the second that the text could not be read.
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        for (const QJsonValue &member : object) {
            if (!member.isString())
                return std::nullopt;
        }
        objects.append(object);
    }
    return objects;
}

QString member(const QJsonObject &object, const char *key, const QString &fallback = QString())
{
    const QJsonValue value = object.value(QLatin1String(key));
    // The fallback covers a missing member, since its value is not a string. An empty text is
    // returned as it is, so an empty title does not become "Untitled".
    return value.isString() ? value.toString() : fallback;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    // left() counts UTF-16 units while count is in characters, so the cut position comes from
    // Graphemes::advance; cutting at count itself could split a character.
    return text.left(Graphemes::advance(text, 0, count));
}

QString readDocumentText(const KorvexCommandResult &result)
{
    if (!result.data)
        return QStringLiteral("Document not found.");
    // The map's default applies only when the key is absent. Content and update time have none and
    // come back empty.
    const QString title = result.data->value(QStringLiteral("title"), QStringLiteral("Untitled"));
    const QString content = result.data->value(QStringLiteral("content"));
    const QString updated = result.data->value(QStringLiteral("updatedAt"));
    // Covers absent content as well as empty content.
    if (content.isEmpty())
        return QStringLiteral("Document '") + title + QStringLiteral("' exists but has no content.");
    return QStringLiteral("DOCUMENT: ") + title + QStringLiteral("\nLast updated: ") + updated
           + QStringLiteral("\n\nCONTENT:\n") + content;
}

QString listDocumentsText(const KorvexCommandResult &result)
{
    if (!result.data || !result.data->contains(QStringLiteral("documents")))
        return QStringLiteral("No documents found.");
    const std::optional<QList<QJsonObject>> documents = textObjects(result.data->value(QStringLiteral("documents")));
    // Unreadable entries fall back to the command's own message, so the model still gets an
    // answer.
    if (!documents)
        return result.message.value_or(QStringLiteral("Documents retrieved."));
    if (documents->isEmpty())
        return QStringLiteral("You have no documents in Folivo.");
    // The number is filled in before any document text is appended, so a "%1" inside a title or
    // preview is left untouched.
    QString text = QStringLiteral("Found %1 documents:\n\n").arg(documents->size());
    for (const QJsonObject &document : *documents) {
        text += QStringLiteral("- ") + member(document, "title", QStringLiteral("Untitled"))
                + QStringLiteral(" (updated ") + member(document, "updatedAt") + QStringLiteral(")\n  Preview: ")
                + firstCharacters(member(document, "preview"), 100) + QStringLiteral("...\n\n");
    }
    return text;
}

QString searchDocumentsText(const KorvexCommandResult &result)
{
    if (!result.data || !result.data->contains(QStringLiteral("results")))
        return QStringLiteral("No matching documents found.");
    const std::optional<QList<QJsonObject>> hits = textObjects(result.data->value(QStringLiteral("results")));
    if (!hits)
        return result.message.value_or(QStringLiteral("Search completed."));
    if (hits->isEmpty())
        return QStringLiteral("No documents match your search.");
    QString text = QStringLiteral("Found %1 matching documents:\n\n").arg(hits->size());
    for (const QJsonObject &hit : *hits) {
        // The presence of "content" decides, not its length: an empty content still wins over a
        // snippet.
        const QString body = hit.contains(QLatin1String("content")) ? member(hit, "content") : member(hit, "snippet");
        text += QStringLiteral("=== DOCUMENT: ") + member(hit, "title", QStringLiteral("Untitled"))
                + QStringLiteral(" ===\nLast updated: ") + member(hit, "updatedAt") + QStringLiteral("\n\n") + body
                + QStringLiteral("\n\n---\n\n");
    }
    return text;
}
} // namespace

namespace ToolResultText {
std::optional<QString> toolStatusText(const QString &commandId, const QVariantMap &parameters)
{
    if (commandId == QLatin1String("folivo.list_documents"))
        return QStringLiteral("Listing your documents...");
    if (commandId == QLatin1String("folivo.search_documents"))
        return quotedStatus("Searching for", textParameter(parameters, "query"), "Searching documents...");
    if (commandId == QLatin1String("folivo.read_document"))
        return quotedStatus("Reading", textParameter(parameters, "title"), "Reading document...");
    if (commandId == QLatin1String("folivo.modify_document"))
        return quotedStatus("Updating", textParameter(parameters, "title"), "Updating document...");
    if (commandId == QLatin1String("folivo.create_document"))
        return QStringLiteral("Creating note...");
    // Other tools have no status text of their own; the caller must handle none.
    return std::nullopt;
}

QString actionConfirmation(const QString &commandId)
{
    // The order of the tests is their precedence, and matching is by case-sensitive substring. An
    // id holding both "create" and "link" gives "createdNote", "messages.open" gives "openedApp",
    // and "messages.get_urls" matches nothing and gives "other".
    const auto holds = [&commandId](const char *word) { return commandId.contains(QLatin1String(word)); };
    if (holds("note") || holds("create"))
        return QStringLiteral("createdNote");
    if (holds("save") || holds("link"))
        return QStringLiteral("savedLink");
    if (holds("open"))
        return QStringLiteral("openedApp");
    if (holds("search"))
        return QStringLiteral("searchedNotes");
    return QStringLiteral("other");
}

QString formatToolResult(const QString &commandId, const KorvexCommandResult &result)
{
    // Failure is settled first, so the formatters below see only successful results and any data
    // of a failed one is ignored.
    if (!result.success)
        return QStringLiteral("Error: ") + result.message.value_or(QStringLiteral("Unknown error"));
    if (commandId == QLatin1String("folivo.read_document"))
        return readDocumentText(result);
    if (commandId == QLatin1String("folivo.list_documents"))
        return listDocumentsText(result);
    if (commandId == QLatin1String("folivo.search_documents"))
        return searchDocumentsText(result);
    QString text = result.message.value_or(QString());
    if (result.data) {
        // QMap iterates in key order, so the lines come out in a stable order. A message sent to
        // John reads "Message sent to John" and, on the next line, "recipient: John". Without a
        // message the text starts with a line break.
        for (auto it = result.data->begin(); it != result.data->end(); ++it)
            text += u'\n' + it.key() + QStringLiteral(": ") + it.value();
    }
    return text;
}
} // namespace ToolResultText
