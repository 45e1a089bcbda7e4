#pragma once

#include <QList>
#include <QString>

/// What a block of an exported PDF is, with what its kind carries.
struct ContentBlockType
{
    enum class Kind { heading, numberedListItem, image, title, paragraph, bulletListItem, codeBlock };

    Kind kind = Kind::paragraph;
    /// 1 to 3 for a heading.
    int level = 0;
    /// The number of a numbered item, as written.
    qint64 number = 0;
    /// The fields of an image block.
    QString storageId;
    double width = 0;
    double height = 0;
    double cornerRadius = 0;

    /// A kind without payload.
    static ContentBlockType of(Kind kind);
    static ContentBlockType heading(int level);
    static ContentBlockType numberedListItem(qint64 number);
    static ContentBlockType image(QString storageId, double width, double height, double cornerRadius);

    friend bool operator==(const ContentBlockType &, const ContentBlockType &) = default;
};

/// One block of a document body as the PDF lays it out: its kind and its text before inline styling.
struct ContentBlock
{
    /// Keeps with the next block when it is a heading.
    explicit ContentBlock(ContentBlockType type, QString text = {});

    ContentBlockType type;
    /// The text with its inline markdown (bold, italic, code, math) still in it; the code of a code block; empty
    /// for an image.
    QString text;
    /// Set from the laid-out text before pagination.
    double measuredHeight = 0;
    /// A heading stays on the page of the first lines that follow it.
    bool keepWithNext = false;

    friend bool operator==(const ContentBlock &, const ContentBlock &) = default;
};

/// The blocks of a document body for the PDF.
namespace ContentBlocks {
/// The body cut into headings of levels 1 to 3, list items, fenced code, image blocks and paragraphs, in order;
/// everything else stays literal paragraph text.
QList<ContentBlock> parse(const QString &content);
} // namespace ContentBlocks
