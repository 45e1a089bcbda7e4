/*
 * Turns document data into the text pieces of the system message and joins them. The listing,
 * header and content functions don't call each other; their results are meant as arguments to
 * compose, which fixes the order. Header and content must be given the same document, or the title
 * and ID would describe another text than the one shown.
 */
#include "app/agent/AgentSystemText.h"

#include "Models/Document.h"
#include "platform/Graphemes.h"
#include "platform/Uuid.h"

#include <QStringList>

namespace AgentSystemText {

QString documentListing(const QList<Document *> &documents)
{
    QStringList entries;
    const qsizetype listed = std::min(documents.size(), listedDocuments);
    entries.reserve(listed);
    for (qsizetype i = 0; i < listed; ++i) {
        // Entries are dereferenced unchecked, so the list must hold no null pointers; its order is
        // kept, so the caller decides which documents fall past the limit.
        const Document &document = *documents.at(i);
        entries.append(document.title() + QStringLiteral(" (ID: ") + Uuid::text(document.id()) + QLatin1Char(')'));
    }
    QString listing = entries.join(QStringLiteral(", "));
    // With 203 documents, 200 are named and the text ends in ", and 3 more".
    if (documents.size() > listed)
        listing += QStringLiteral(", and ") + QString::number(documents.size() - listed)
                   + QStringLiteral(" more (use search_documents)");
    return listing;
}

QString focusedHeader(const std::optional<FocusedDocument> &document)
{
    if (!document)
        return QStringLiteral("NO DOCUMENT CURRENTLY FOCUSED");
    QString header = QStringLiteral("CURRENT FOCUSED DOCUMENT:\n- Title: ") + document->title
                     + QStringLiteral("\n- ID: ") + document->id + QStringLiteral("\n- Folder: ")
                     + document->folderPath;
    if (document->context && !document->context->isEmpty())
        header += QStringLiteral("\n- Document Context: ") + *document->context;
    return header;
}

QString focusedContent(const std::optional<FocusedDocument> &document)
{
    // No document, unreadable text and empty text all give the same empty result.
    if (!document || !document->body || document->body->isEmpty())
        return {};
    QString body = *document->body;
    // The cut is a string index, not a character count, so it can exceed focusedTextLength when
    // characters take several code units.
    const qsizetype cut = Graphemes::advance(body, 0, focusedTextLength);
    if (cut < body.size())
        body = body.first(cut) + QStringLiteral("\n...[truncated, use read_document for full content]");
    return QStringLiteral("\nACTIVE DOCUMENT CONTENT:\n---\n") + body + QStringLiteral("\n---");
}

QString compose(const QString &prompt, const QString &header, const QString &listing, const QString &profile,
                const QString &content)
{
    // An empty profile adds no blank lines of its own.
    const QString profileBlock = profile.isEmpty() ? QString() : QStringLiteral("\n\n") + profile;
    return prompt + QStringLiteral("\n\nContext Access:\n- Active document: ") + header
           + QStringLiteral("\n- All available documents: ") + listing + QLatin1Char('\n') + profileBlock
           + QLatin1Char('\n') + content;
}

} // namespace AgentSystemText
