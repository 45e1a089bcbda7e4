#pragma once

#include <QList>
#include <QString>

/// Splits a table cell's text into formatted runs. Three marker pairs are recognised: "**" bold, "*" italic and
/// "++" underline; everything else (links, code spans, backslashes) is plain text. Markers are matched whole
/// characters (grapheme clusters) at a time, and a marker without a partner stays in the text.
class MarkdownInlineScanner
{
public:
    /// A run of text with its formatting; recognised markers are never part of its text.
    struct Segment
    {
        QString text;
        bool bold = false;
        bool italic = false;
        bool underline = false;

        bool operator==(const Segment &other) const = default;
    };

    explicit MarkdownInlineScanner(QString text) : text(std::move(text)) {}

    /// The cell text to scan.
    QString text;

    /// The runs of the text, in order; their texts joined give the text without the recognised markers. At each
    /// position bold is tried before italic and italic before underline; a pair closes at the first closing marker
    /// after the opening one, and the text between is scanned the same way, the flags adding up. Consecutive plain
    /// characters share one run; formatted runs are never merged. An empty text gives no runs.
    QList<Segment> scan() const;
};
