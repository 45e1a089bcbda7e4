#pragma once

#include <QString>

class Document;

/// How a document matched a search of the navigator.
class SearchMatchType
{
public:
    enum class Kind { contentOnly, both, semantic, titleOnly };

    /// The body contains the query, the title does not; with the snippet around the first hit.
    static SearchMatchType contentOnly(const QString &snippet) { return SearchMatchType(Kind::contentOnly, snippet); }
    /// Title and body contain the query; with the snippet around the body's first hit.
    static SearchMatchType both(const QString &snippet) { return SearchMatchType(Kind::both, snippet); }
    /// The natural-language search chose the document, for the reason given.
    static SearchMatchType semantic(const QString &reason) { return SearchMatchType(Kind::semantic, reason); }
    /// The title contains the query, the body does not.
    static SearchMatchType titleOnly() { return SearchMatchType(Kind::titleOnly, {}); }

    Kind kind() const { return m_kind; }
    /// The snippet of contentOnly and both, the reason of semantic; empty for titleOnly.
    QString text() const { return m_text; }
    /// The order of the local results, lower first: titleOnly 0, both 1, contentOnly 2, semantic 3.
    int rank() const;
    /// Same kind and same text.
    bool operator==(const SearchMatchType &) const = default;

private:
    SearchMatchType(Kind kind, const QString &text) : m_kind(kind), m_text(text) {}

    Kind m_kind;
    QString m_text;
};

/// One hit of the navigator's search: the document and how it matched. Identified by the document.
struct SearchResult
{
    Document *document = nullptr;
    SearchMatchType matchType = SearchMatchType::titleOnly();

    bool operator==(const SearchResult &) const = default;
};
