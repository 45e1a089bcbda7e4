/*
 * Recognises quick captures and turns them into notes, with the model's help when it is available.
 * format sends the text to the service and hands the answer to parseResponse, which looks for a
 * JSON object and fills the note from it. When there is no service, no text answer or no readable
 * object, fallbackNote builds the note from the captured text alone. The only state is the shared
 * service, set by configure; until then format uses the fallback.
 */
#include "CommandIntent/NoteFormatter.h"

#include "platform/Graphemes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

namespace {
// The keys title, content and tags named here are the ones noteFromJSON reads, so the two must
// change together.
const char *const systemPrompt =
    "You are a note formatting assistant. Your job is to take raw text input and format it into a well-structured "
    "note.\n"
    "Always respond with valid JSON in this exact format:\n"
    "{\"title\": \"concise title\", \"content\": \"formatted markdown content\", \"tags\": [\"relevant\", \"tags\"]}\n"
    "\n"
    "Rules:\n"
    "- Title should be concise (3-8 words max)\n"
    "- Content should be clean, properly formatted markdown\n"
    "- Parse dates like \"tomorrow\", \"next week\" into actual dates when possible\n"
    "- Add relevant tags based on content (1-3 tags)\n"
    "- Preserve the user's original meaning";

// Compared with lowercased text, so entries must be lowercase. The closing colon or blank keeps
// "note " from matching "notebook".
const char *const recognitionPrefixes[] = {"note:",       "note ",       "remember:", "remember ", "jot:",
                                           "jot ",        "memo:",       "memo ",     "write down:", "write down ",
                                           "capture:",    "idea:",       "idea ",     "thought:",  "thought "};
// These carry no colon or blank because they are looked for anywhere in the first three words, not
// just at the start.
const char *const triggerWords[] = {"note", "remember", "jot", "memo", "write down", "capture"};
const char *const strippingPrefixes[] = {"note: ",     "note ",     "remember: ",   "remember ",   "jot: ",   "jot ",
                                         "memo: ",     "memo ",     "write down: ", "write down ", "capture: ",
                                         "capture ",   "idea: ",    "idea ",        "thought: ",   "thought "};

// Unlike trimmed(), this keeps line breaks, so a note that begins or ends with an empty line keeps
// it. Text of blanks alone gives an empty string.
QString trimBlanksAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Valid JSON that is not an object, such as an array, counts as unreadable too.
std::optional<QJsonObject> objectIn(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isObject())
        return document.object();
    return std::nullopt;
}

// The title is made from the stripped content: "note: buy milk" gives title and content "buy milk"
// and no tags.
NoteFormatter::FormattedNote fallbackNote(const QString &text)
{
    const QString content = NoteFormatter::stripNotePrefix(text);
    return {NoteFormatter::fallbackTitle(content), content, {}};
}

// Each field falls back by itself, so a good title survives missing content. An empty string from
// the model is text and is kept.
NoteFormatter::FormattedNote noteFromJSON(const QJsonObject &object, const QString &fallbackText)
{
    NoteFormatter::FormattedNote note;
    const QJsonValue title = object.value(QLatin1String("title"));
    note.title = title.isString() ? title.toString() : NoteFormatter::fallbackTitle(fallbackText);
    const QJsonValue content = object.value(QLatin1String("content"));
    note.content = content.isString() ? content.toString() : fallbackText;
    const QJsonArray tags = object.value(QLatin1String("tags")).toArray();
    // One tag that is not text drops the whole list. The isArray check below is needed because
    // all_of is true for the empty array that a missing key yields.
    const bool allText = std::all_of(tags.begin(), tags.end(), [](const QJsonValue &tag) { return tag.isString(); });
    if (object.value(QLatin1String("tags")).isArray() && allText) {
        for (const QJsonValue &tag : tags)
            note.tags << tag.toString();
    }
    return note;
}

QJsonObject message(const char *role, const QString &content)
{
    return {{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
}
} // namespace

void NoteFormatter::configure(std::shared_ptr<KorvexLLMService> service)
{
    m_service = std::move(service);
}

bool NoteFormatter::isAvailable() const
{
    return m_service && m_service->isAvailable();
}

bool NoteFormatter::isNoteRequest(const QString &text)
{
    const QString lowered = text.toLower();
    for (const char *prefix : recognitionPrefixes) {
        if (lowered.startsWith(QLatin1String(prefix)))
            return true;
    }
    // Rejoining with single blanks lets the two-word trigger "write down" match despite extra
    // blanks. "Please jot this down" gives "please jot this", which holds "jot".
    const QString opening = lowered.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 3).join(QLatin1Char(' '));
    for (const char *word : triggerWords) {
        if (opening.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QCoro::Task<NoteFormatter::FormattedNote> NoteFormatter::format(QString text, std::optional<QString> screenDescription)
{
    if (!isAvailable())
        co_return fallbackNote(text);
    // The local copy keeps the service alive across the co_await, even if configure replaces the
    // member meanwhile.
    std::shared_ptr<KorvexLLMService> service = m_service;
    const QJsonArray messages{message("system", QString::fromUtf8(systemPrompt)),
                              message("user", userMessage(text, screenDescription, QDate::currentDate()))};
    const QJsonObject reply = co_await service->chat(messages, std::nullopt);
    const QJsonValue content = reply.value(QLatin1String("content"));
    if (!content.isString())
        co_return fallbackNote(text);
    co_return parseResponse(content.toString(), text);
}

QString NoteFormatter::userMessage(const QString &text, const std::optional<QString> &screenDescription,
                                   const QDate &today)
{
    QString result = QStringLiteral("Format this note:\n\"") + text + QLatin1Char('"');
    if (screenDescription && !screenDescription->isEmpty())
        result += QStringLiteral("\n\nScreen context (if relevant): ") + *screenDescription;
    // The date gives the model a fixed point for words like "tomorrow". Day and month names follow
    // the default locale.
    return result + QStringLiteral("\n\nToday is: ") + QLocale().toString(today, QStringLiteral("dddd, MMMM d, yyyy"));
}

QString NoteFormatter::stripNotePrefix(const QString &text)
{
    const QString lowered = text.toLower();
    for (const char *prefix : strippingPrefixes) {
        // The match uses the lowered copy but the cut is made in the original, so capitals
        // survive: "Note: Buy Milk" gives "Buy Milk".
        if (lowered.startsWith(QLatin1String(prefix)))
            return trimBlanksAndTabs(text.mid(qsizetype(qstrlen(prefix))));
    }
    return text;
}

QString NoteFormatter::fallbackTitle(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r]"));
    // Skipping empty parts makes this the first line with any characters, so leading line breaks
    // do not empty the title.
    const QStringList lines = text.split(lineBreak, Qt::SkipEmptyParts);
    const QString line = (lines.isEmpty() ? text : lines.first()).trimmed();
    if (Graphemes::count(line) <= 50)
        return line.isEmpty() ? QStringLiteral("Quick Note") : line;
    QString title;
    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = title.isEmpty() ? word : title + QLatin1Char(' ') + word;
        // The 1 stands for the joining blank: a title of 43 characters takes a word of 3 (47) but
        // not one of 4 (48). With "..." the result stays within 50. If even the first word is too
        // long, the title stays empty and becomes "Quick Note".
        if (Graphemes::count(title) + 1 + Graphemes::count(word) > 47)
            break;
        title = longer;
    }
    return title.isEmpty() ? QStringLiteral("Quick Note") : title + QStringLiteral("...");
}

NoteFormatter::FormattedNote NoteFormatter::parseResponse(const QString &answer, const QString &fallbackText)
{
    if (const std::optional<QJsonObject> object = objectIn(answer))
        return noteFromJSON(*object, fallbackText);
    // The greedy match spans line breaks and nested braces, so an object wrapped in prose or a
    // code fence is found. Two separate objects are caught as one span, which does not parse and
    // leads to the fallback.
    static const QRegularExpression braces(QStringLiteral("\\{[\\s\\S]*\\}"));
    const QRegularExpressionMatch match = braces.match(answer);
    if (match.hasMatch()) {
        if (const std::optional<QJsonObject> object = objectIn(match.captured()))
            return noteFromJSON(*object, fallbackText);
    }
    return fallbackNote(fallbackText);
}
