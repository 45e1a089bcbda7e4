#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class Document;

/// Searches the user's documents on this machine, with no index and no network: filters, scores by
/// token relevance on title and body (or by recency without a query), cuts to a limit and gives an
/// excerpt around the first hit. Body files are read synchronously (a large library is read by worker
/// threads while the call waits); one that is missing or not UTF-8 counts as empty. Every operation is a
/// type-level function of the main thread that never throws.
///
/// Matching is done on lower-cased text, and a match must begin and end on boundaries of user-perceived
/// characters. Lower-casing can change a text's length ("İ" becomes "i" and a combining dot), so a hit
/// found in the lower-cased copy is mapped back to its place in the original before an excerpt is cut.
class DocumentSearchService
{
public:
    /// One document found, with its relevance (or recency) score and an excerpt of its body.
    struct SearchResult
    {
        QUuid id;
        QString title;
        QString folderPath;
        QString snippet;
        double score = 0;
        QDateTime updatedAt;

        bool operator==(const SearchResult &) const = default;
    };

    DocumentSearchService() = delete;

    /// The documents that pass the filters, best first, at most `limit` (a negative limit gives none).
    /// An absent or empty query ranks by recency and keeps every document; any other query keeps the
    /// documents it scores above 0.
    static QList<SearchResult> search(const std::optional<QString> &query, const std::optional<QString> &folder,
                                      const std::optional<QString> &titleContains,
                                      const std::optional<QDateTime> &modifiedAfter,
                                      const std::optional<QDateTime> &modifiedBefore, qsizetype limit,
                                      const QList<Document *> &documents);
    /// The non-deleted document whose title the text names best (score at least 2), the earliest among
    /// equals; none otherwise.
    static Document *findDocument(const QString &text, const QList<Document *> &documents);
    /// The lower-cased words of the text in order, without stop words and one-character words.
    static QStringList tokenize(const QString &text);
    /// How well title and body answer the query: 5 per exact title word, 2 per partial title word and 2
    /// when the body contains the query word, summed over the query's words.
    static double relevanceScore(const QString &query, const QString &title, const QString &body);
    /// An excerpt of about maximumLength characters around the first query word found in the text.
    static QString snippet(const QString &text, const QString &query, qsizetype maximumLength);
    /// The document's body file read as UTF-8; empty when it is missing, unreadable or not UTF-8.
    static QString bodyText(const Document &document);
    /// The document's body file as UTF-8 that was checked, without a byte order mark; empty when the file is
    /// missing, unreadable or not UTF-8. decodedBody of it is bodyText.
    static QByteArray bodyUtf8(const Document &document);
    /// The same for the body file at the path; any thread.
    static QByteArray bodyUtf8(const QString &path);
    /// The text of UTF-8 that bodyUtf8 gave (a byte order mark in it is kept as a character).
    static QString decodedBody(QByteArrayView utf8);
    /// The 37 words that never count as search words.
    static const QSet<QString> &stopWords();
};
