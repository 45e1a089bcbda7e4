#pragma once

#include "app/import-export/ContentBlock.h"

#include <QHash>
#include <QImage>
#include <QString>

class QTextDocument;

/// The fonts, colours and paragraph styles of the PDF's text, with the inline passes for bold, italic, code and
/// inline math.
namespace PdfStyledText {
/// The point size of body text; formulas are rendered at 1.2 times it.
inline constexpr double bodySize = 15;
inline constexpr double equationSize = 18;
/// The text property of an inline formula's character that holds its image.
inline constexpr int equationImageProperty = 0x100100;
/// The object type of inline formulas.
inline constexpr int equationObjectType = 0x1001;

/// The TeX of the single-dollar inline formulas the text shows once bold, italic and code markers are gone, in
/// order (double dollar signs never match).
QStringList inlineMath(const QString &text);
/// Fills the empty document with the block's styled text; a formula whose TeX has an image in the map becomes
/// one inline object, any other stays as text with its dollar signs. Nothing for an image block.
void fill(QTextDocument &document, const ContentBlock &block, const QHash<QString, QImage> &equations);
/// Fills the empty document with the title as it stands, in the bold 24-point face.
void fillTitle(QTextDocument &document, const QString &title);
/// Fills the empty document with a level-one heading's styled text in the title's face.
void fillHeadingTitle(QTextDocument &document, const QString &heading, const QHash<QString, QImage> &equations);
} // namespace PdfStyledText
