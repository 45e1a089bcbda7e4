/*
 * Routes each messages.* command id to its own coroutine over a message reader and a message
 * sender, and turns what comes back into a result with text for the user. The link commands go
 * through ensureAccess, which may request access, before they read; search and recentItems only
 * look at hasAccess and answer empty without it. Exceptions from the send and read calls end in a
 * catch at the command: commands turn them into failure results, while the two contact listings
 * log them and return nothing. The provider owns both collaborators, and no state is kept between
 * calls.
 */
#include "KorvexCommand/MessagesCommandProvider.h"

#include "CommandMessages/MessageError.h"
#include "CommandMessages/iMessageReader.h"
#include "CommandMessages/iMessageSender.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace {
const QString accessRequired = QStringLiteral("Messages access required. Please grant access in System Settings.");
/// How many links a link command lists; the count it reports is of all of them.
constexpr qsizetype listedLinks = 5;
/// How many link messages are read when the command names no number.
constexpr qint64 defaultLinkLimit = 10;

// The part of the id before the first dot must equal appId(), because CommandResultType::appId
// cuts a command's application out of its id. The texts go through QLatin1String, so they have to
// stay within Latin-1.
KorvexCommandDefinition definition(const char *id, const char *name, const char *description, const char *icon,
                                   QStringList keywords)
{
    return KorvexCommandDefinition{QLatin1String(id),   QLatin1String(name), QLatin1String(description),
                                   QLatin1String(icon), std::move(keywords), std::nullopt};
}

/// The first of the keys holding a text; an empty text counts.
std::optional<QString> firstText(const QVariantMap &parameters, std::initializer_list<const char *> keys)
{
    // The order of the keys is their precedence. With {"recipient", "to"}, a text under
    // "recipient" wins even if it is empty, while a number there is passed over and "to" is tried.
    for (const char *key : keys) {
        const QVariant value = parameters.value(QLatin1String(key));
        // A missing key yields an invalid QVariant, whose type is not QString either, so absent
        // and wrongly typed values are skipped alike.
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return std::nullopt;
}

/// "limit" as an integer. The command bar hands every argument over as text, so a text holding a whole number
/// counts too; anything else is the default.
qint64 linkLimit(const QVariantMap &parameters)
{
    const QVariant value = parameters.value(QStringLiteral("limit"));
    bool ok = false;
    qint64 limit = 0;
    // ok stays false unless a conversion succeeds, so other types and unreadable text both end at
    // the default: "25" gives 25, while "ten", "2.5" or a double gives 10. A given "0" is a valid
    // number and stays 0.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        limit = value.toLongLong(&ok);
        break;
    case QMetaType::QString:
        limit = value.toString().toLongLong(&ok);
        break;
    default:
        break;
    }
    return ok ? limit : defaultLinkLimit;
}

/// A MessageError's own text, any other failure's behind the command's prefix.
QString failureText(std::exception_ptr error, const QString &prefix)
{
    // Rethrowing is how the type behind an exception_ptr can be examined. The pointer must not be
    // null, which holds as callers pass std::current_exception() from inside a catch block.
    try {
        std::rethrow_exception(error);
    } catch (const MessageError &messageError) {
        return messageError.message();
    } catch (...) {
        return prefix + errorDescription(std::current_exception());
    }
}

QString linkLine(const MessageWithURL &link)
{
    // The fully encoded form percent-encodes spaces and non-ASCII characters, so each address
    // stays one unbroken word on its line.
    return QStringLiteral("- ") + link.url.toString(QUrl::FullyEncoded);
}

QString linkLineWithSender(const MessageWithURL &link)
{
    return linkLine(link) + QStringLiteral(" (from ") + link.senderHandle + QLatin1Char(')');
}

/// The first listedLinks of the links, a line each as line writes it.
QString listing(const QList<MessageWithURL> &links, QString (*line)(const MessageWithURL &))
{
    QStringList lines;
    // QList::first requires a count no larger than the list, hence the std::min: 8 links give 5
    // lines, 2 give 2, and an empty list gives an empty text.
    for (const MessageWithURL &link : links.first(std::min(listedLinks, links.size())))
        lines.append(line(link));
    return lines.join(QLatin1Char('\n'));
}

// Used by search and recentItems, whose return types have no room for an error text; the log is
// the one place where their failures show.
void logFailure(const QString &what, std::exception_ptr error)
{
    Log::line(QStringLiteral("[MessagesCommandProvider] ") + what + errorDescription(error));
}
} // namespace

MessagesCommandProvider::MessagesCommandProvider()
    : MessagesCommandProvider(std::make_unique<iMessageReader>(), std::make_unique<iMessageSender>())
{
}

MessagesCommandProvider::MessagesCommandProvider(std::unique_ptr<iMessageReader> reader,
                                                 std::unique_ptr<iMessageSender> sender)
    : m_reader(std::move(reader))
    , m_sender(std::move(sender))
{
}

// Defined here, where the reader and sender headers are included: the header only forward-declares
// both classes, and unique_ptr needs the complete types to delete them.
MessagesCommandProvider::~MessagesCommandProvider() = default;

QString MessagesCommandProvider::appId() const
{
    // Also stamped on every search result and recent item built below, and equal to the prefix of
    // the command ids.
    return QStringLiteral("messages");
}

QString MessagesCommandProvider::appName() const
{
    return QStringLiteral("Messages");
}

QList<KorvexCommandDefinition> MessagesCommandProvider::commands() const
{
    return {
        definition("messages.send", "Send Message", "Send an iMessage to someone", "message.fill",
                   {"message", "text", "imessage", "send", "tell"}),
        definition("messages.get_urls", "Get Links from Messages", "Find URLs shared in recent messages", "link",
                   {"link", "url", "shared", "sent", "message"}),
        definition("messages.get_urls_from", "Get Links from Contact", "Find URLs from a specific contact",
                   "link.circle", {"link", "url", "from", "contact", "person"}),
        definition("messages.open", "Open Messages", "Open the Messages app", "message", {"open", "messages", "app"}),
    };
}

// The arguments are taken by value so that the coroutine holds its own copies across suspensions;
// references could outlive the caller's objects.
QCoro::Task<KorvexCommandResult> MessagesCommandProvider::execute(QString commandId, QVariantMap parameters)
{
    // The ids are compared exactly, case included, and must match those listed in commands(). A
    // command added there without a branch here ends in the "Unknown command" failure.
    if (commandId == QLatin1String("messages.send"))
        co_return co_await send(parameters);
    if (commandId == QLatin1String("messages.get_urls"))
        co_return co_await recentLinks(parameters);
    if (commandId == QLatin1String("messages.get_urls_from"))
        co_return co_await linksFrom(parameters);
    if (commandId == QLatin1String("messages.open"))
        co_return co_await openMessages();
    co_return KorvexCommandResult::failure(QStringLiteral("Unknown command: ") + commandId);
}

QCoro::Task<bool> MessagesCommandProvider::ensureAccess()
{
    // Access already granted skips the request, so repeated link commands do not ask again. False
    // here makes the caller answer with accessRequired.
    if (m_reader->hasAccess())
        co_return true;
    co_return co_await m_reader->requestAccess();
}

QCoro::Task<KorvexCommandResult> MessagesCommandProvider::send(QVariantMap parameters)
{
    // Recipient and message are both checked before the sender is touched, so an incomplete
    // request sends nothing. An empty text passes these checks, as firstText counts it.
    const std::optional<QString> recipient = firstText(parameters, {"recipient", "to"});
    if (!recipient)
        co_return KorvexCommandResult::failure(
            QStringLiteral("Please specify who to message (e.g., 'message John hello')"));
    const std::optional<QString> message = firstText(parameters, {"message", "content", "text"});
    if (!message)
        co_return KorvexCommandResult::failure(QStringLiteral("Please specify what to say"));
    try {
        const SendMessageResult sent = co_await m_sender->send(*recipient, *message);
        // Sending can fail in two ways: a result without success, whose own message is preferred
        // over the fixed text, or an exception, handled by the catch below.
        if (!sent.success)
            co_return KorvexCommandResult::failure(sent.message.value_or(QStringLiteral("Failed to send message")));
        co_return KorvexCommandResult{true, QStringLiteral("Message sent to ") + *recipient,
                                      QMap<QString, QString>{{QStringLiteral("recipient"), *recipient}}};
    } catch (...) {
        co_return KorvexCommandResult::failure(
            failureText(std::current_exception(), QStringLiteral("Failed to send message: ")));
    }
}

QCoro::Task<KorvexCommandResult> MessagesCommandProvider::recentLinks(QVariantMap parameters)
{
    if (!co_await ensureAccess())
        co_return KorvexCommandResult::failure(accessRequired);
    try {
        const QList<MessageWithURL> links = co_await m_reader->recentURLs(linkLimit(parameters));
        // Counted before listing() cuts the links down, so 8 links are announced as "Found 8
        // links:" above five lines, and "count" in the data is 8 as well.
        const QString count = QString::number(links.size());
        co_return KorvexCommandResult{
            true, QStringLiteral("Found ") + count + QStringLiteral(" links:\n") + listing(links, linkLineWithSender),
            QMap<QString, QString>{{QStringLiteral("count"), count}}};
    } catch (...) {
        co_return KorvexCommandResult::failure(
            failureText(std::current_exception(), QStringLiteral("Failed to get URLs: ")));
    }
}

QCoro::Task<KorvexCommandResult> MessagesCommandProvider::linksFrom(QVariantMap parameters)
{
    // Access comes before the contact check, so a request naming no contact can still bring up the
    // access request first.
    if (!co_await ensureAccess())
        co_return KorvexCommandResult::failure(accessRequired);
    const std::optional<QString> contact = firstText(parameters, {"contact", "from", "person"});
    if (!contact)
        co_return KorvexCommandResult::failure(QStringLiteral("Please specify a contact name"));
    try {
        // "limit" is not read for this command; defaultLinkLimit applies whatever the parameters
        // hold.
        const QList<MessageWithURL> links = co_await m_reader->urls(*contact, defaultLinkLimit);
        const QString count = QString::number(links.size());
        // The text does not state the number of links; it is found only under "count" in the data.
        co_return KorvexCommandResult{
            true, QStringLiteral("Links from ") + *contact + QStringLiteral(":\n") + listing(links, linkLine),
            QMap<QString, QString>{{QStringLiteral("count"), count}, {QStringLiteral("contact"), *contact}}};
    } catch (...) {
        co_return KorvexCommandResult::failure(failureText(
            std::current_exception(), QStringLiteral("Failed to get URLs from ") + *contact + QStringLiteral(": ")));
    }
}

// Opening Messages fails where there is none, rather than answering success having done nothing.
QCoro::Task<KorvexCommandResult> MessagesCommandProvider::openMessages()
{
    try {
        co_await m_sender->openMessages();
        co_return KorvexCommandResult::ok();
    } catch (...) {
        // The error's description stands alone here, without the prefix that failureText would put
        // before it.
        co_return KorvexCommandResult::failure(errorDescription(std::current_exception()));
    }
}

QCoro::Task<QList<KorvexSearchResult>> MessagesCommandProvider::search(QString query, int limit)
{
    // Access is only looked up, not requested, so typing a query does not bring up a permission
    // request.
    if (!m_reader->hasAccess())
        co_return {};
    QList<MessageContact> contacts;
    try {
        // The limit bounds the contacts read, not the matches: if 10 are read and 3 names match, 3
        // results come back, and contacts past those 10 are not considered.
        contacts = co_await m_reader->recentContacts(limit);
    } catch (...) {
        logFailure(QStringLiteral("Contacts for the search could not be read: "), std::current_exception());
        co_return {};
    }
    // Lowered once for the whole loop. An empty query is contained in every name, so it returns
    // all the contacts that were read.
    const QString wanted = query.toLower();
    QList<KorvexSearchResult> results;
    for (const MessageContact &contact : contacts) {
        const QString name = contact.name();
        if (name.toLower().contains(wanted))
            results.append(KorvexSearchResult{contact.id,
                                              name,
                                              QStringLiteral("Message ") + name,
                                              QStringLiteral("person.circle"),
                                              appId(),
                                              0.7,
                                              {}});
    }
    co_return results;
}

QCoro::Task<QList<KorvexRecentItem>> MessagesCommandProvider::recentItems(int limit)
{
    // As in search, missing access gives an empty list instead of a request.
    if (!m_reader->hasAccess())
        co_return {};
    QList<MessageContact> contacts;
    try {
        contacts = co_await m_reader->recentContacts(limit);
    } catch (...) {
        logFailure(QStringLiteral("Recent contacts could not be read: "), std::current_exception());
        co_return {};
    }
    QList<KorvexRecentItem> items;
    for (const MessageContact &contact : contacts)
        items.append(KorvexRecentItem{contact.id,
                                      contact.name(),
                                      contact.service,
                                      QStringLiteral("person.circle"),
                                      appId(),
                                      Clock::current().now(),
                                      {}});
    co_return items;
}
