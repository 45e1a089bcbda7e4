#pragma once

#include <QList>
#include <QString>

#include <optional>

class Document;

/// The pieces of the sidebar agent's system message: what it is told of the focused document, the library and
/// the user. Pure functions of their inputs.
namespace AgentSystemText {
/// How many documents the library listing names; the rest are counted.
constexpr qsizetype listedDocuments = 200;
/// How much of the focused document's text goes into the message, in user-perceived characters.
constexpr qsizetype focusedTextLength = 8000;

/// The focused document as the message describes it.
struct FocusedDocument
{
    QString title;
    QString id;
    QString folderPath;
    std::optional<QString> context;
    /// The stored text; none when it could not be read.
    std::optional<QString> body;
};

/// "title (ID: ID)" for the newest documents of the list (newest first), joined with ", "; the documents past
/// them are counted: ", and N more (use search_documents)".
QString documentListing(const QList<Document *> &documents);
/// The header of the focused document, or "NO DOCUMENT CURRENTLY FOCUSED".
QString focusedHeader(const std::optional<FocusedDocument> &document);
/// The block with the focused document's text, cut at focusedTextLength characters; empty without text.
QString focusedContent(const std::optional<FocusedDocument> &document);
/// The whole system text: the prompt, then what the agent can reach, the profile and the focused text.
QString compose(const QString &prompt, const QString &header, const QString &listing, const QString &profile,
                const QString &content);
} // namespace AgentSystemText
