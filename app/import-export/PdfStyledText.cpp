#include "app/import-export/PdfStyledText.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

namespace {

using Kind = ContentBlockType::Kind;

enum Style : unsigned { plain = 0, bold = 1, italic = 2, code = 4 };

constexpr QChar objectReplacement(0xFFFC);
constexpr double titleSize = 24;

/// A text with one set of style bits per UTF-16 unit and the TeX of each formula character.
struct StyledString
{
    QString text;
    QList<unsigned> styles;
    QHash<qsizetype, QString> formulas;
};

/// Replaces each match by its first group, which takes the style of the match's first character plus the pass's.
void markerPass(StyledString &s, const QRegularExpression &pattern, int markerLength, unsigned style)
{
    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(s.text); it.hasNext();)
        matches.append(it.next());
    qsizetype shift = 0;
    for (const auto &match : matches) {
        const qsizetype start = match.capturedStart() - shift;
        const QString inner = match.captured(1);
        const unsigned innerStyle = s.styles[start] | style;
        s.text.replace(start, match.capturedLength(), inner);
        s.styles.remove(start, match.capturedLength());
        s.styles.insert(start, inner.size(), innerStyle);
        shift += markerLength;
    }
}

StyledString markedUp(const QString &text)
{
    static const QRegularExpression boldPattern(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    static const QRegularExpression italicPattern(QStringLiteral("(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)"));
    static const QRegularExpression codePattern(QStringLiteral("`([^`]+)`"));
    StyledString s{text, QList<unsigned>(text.size(), plain), {}};
    markerPass(s, boldPattern, 4, bold);
    markerPass(s, italicPattern, 2, italic);
    markerPass(s, codePattern, 2, code);
    return s;
}

const QRegularExpression &mathPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(?<!\\$)\\$(?!\\$)([^\\$\\n]+)(?<!\\$)\\$(?!\\$)"));
    return pattern;
}

/// Each formula with an image becomes one object character; the others stay as text.
void mathPass(StyledString &s, const QHash<QString, QImage> &equations)
{
    QList<QRegularExpressionMatch> matches;
    for (auto it = mathPattern().globalMatch(s.text); it.hasNext();)
        matches.append(it.next());
    qsizetype shift = 0;
    for (const auto &match : matches) {
        const QString tex = match.captured(1);
        if (!equations.contains(tex))
            continue;
        const qsizetype start = match.capturedStart() - shift;
        s.text.replace(start, match.capturedLength(), objectReplacement);
        s.styles.remove(start + 1, match.capturedLength() - 1);
        s.formulas.insert(start, tex);
        shift += match.capturedLength() - 1;
    }
}

QFont systemFont(double size, bool isBold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setBold(isBold);
    return font;
}

QColor codeBackground()
{
    return QColor(142, 142, 147, 38);
}

QTextCharFormat plainFormat(QFont font)
{
    // No ligatures: the PDF's text layer names a ligature's glyph by its own character (U+FB01 for "fi"), and a
    // reader's search for "field" then misses it. Qt 6.4 cannot turn a font feature off (QFont::setFeature came
    // with 6.6), but its shaper leaves ligatures out of any text with a letter spacing set, and a spacing of 100 %
    // set explicitly moves no letter. (An absolute spacing would not do: the writer's 72 dots per inch scale it
    // to nothing.)
    font.setLetterSpacing(QFont::PercentageSpacing, 100);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(Qt::black);
    return format;
}

QTextCharFormat formatFor(unsigned style, std::optional<double> headingSize)
{
    if (headingSize)
        return plainFormat(systemFont(*headingSize, true));
    if (style & code) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(14);
        QTextCharFormat format = plainFormat(font);
        format.setBackground(codeBackground());
        return format;
    }
    QFont font = systemFont(PdfStyledText::bodySize, style & bold);
    font.setItalic(style & italic);
    return plainFormat(font);
}

QTextCharFormat equationFormat(const QImage &image)
{
    QTextCharFormat format;
    format.setObjectType(PdfStyledText::equationObjectType);
    format.setProperty(PdfStyledText::equationImageProperty, image);
    return format;
}

/// Inserts the styled text, run by run; a heading size replaces every inline font.
void insertStyled(QTextCursor &cursor, const QString &text, const QHash<QString, QImage> &equations,
                  std::optional<double> headingSize = std::nullopt)
{
    StyledString s = markedUp(text);
    mathPass(s, equations);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= s.text.size(); ++i) {
        const bool formula = i < s.text.size() && s.formulas.contains(i);
        const bool runEnds = i == s.text.size() || formula || s.styles[i] != s.styles[runStart];
        if (runEnds && i > runStart)
            cursor.insertText(s.text.mid(runStart, i - runStart), formatFor(s.styles[runStart], headingSize));
        if (runEnds)
            runStart = i;
        if (formula) {
            cursor.insertText(QString(objectReplacement), equationFormat(equations.value(s.formulas.value(i))));
            runStart = i + 1;
        }
    }
}

QTextBlockFormat paragraphStyle(double lineSpacing, double spacingBefore = 0, double headIndent = 0,
                                double firstLineHeadIndent = 0)
{
    QTextBlockFormat format;
    format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    format.setTopMargin(spacingBefore);
    format.setLeftMargin(headIndent);
    format.setTextIndent(firstLineHeadIndent - headIndent);
    return format;
}

double headingSize(int level)
{
    return level == 1 ? 24 : level == 2 ? 20 : 17;
}

void fillCode(QTextCursor &cursor, const QString &code)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(13);
    QTextCharFormat format = plainFormat(font);
    format.setBackground(codeBackground());
    cursor.setBlockFormat(paragraphStyle(4));
    // Line separators keep the code one paragraph, so that its lines are laid out and split like any other.
    QString text = code;
    text.replace(u'\n', QChar::LineSeparator);
    cursor.insertText(text, format);
}

} // namespace

QStringList PdfStyledText::inlineMath(const QString &text)
{
    const StyledString s = markedUp(text);
    QStringList sources;
    for (auto it = mathPattern().globalMatch(s.text); it.hasNext();)
        sources.append(it.next().captured(1));
    return sources;
}

void PdfStyledText::fill(QTextDocument &document, const ContentBlock &block, const QHash<QString, QImage> &equations)
{
    QTextCursor cursor(&document);
    switch (block.type.kind) {
    case Kind::heading:
        cursor.setBlockFormat(paragraphStyle(4, block.type.level == 1 ? 16 : 12));
        insertStyled(cursor, block.text, equations, headingSize(block.type.level));
        break;
    case Kind::paragraph:
    case Kind::title:
        cursor.setBlockFormat(paragraphStyle(8));
        insertStyled(cursor, block.text, equations);
        break;
    case Kind::bulletListItem:
        cursor.setBlockFormat(paragraphStyle(6, 0, 24, 12));
        cursor.insertText(QStringLiteral("\u2022"), plainFormat(systemFont(16, true)));
        cursor.insertText(QStringLiteral("  "), plainFormat(systemFont(bodySize)));
        insertStyled(cursor, block.text, equations);
        break;
    case Kind::numberedListItem:
        cursor.setBlockFormat(paragraphStyle(6, 0, 30, 12));
        cursor.insertText(QString::number(block.type.number) + QStringLiteral(".  "),
                          plainFormat(systemFont(bodySize)));
        insertStyled(cursor, block.text, equations);
        break;
    case Kind::codeBlock:
        fillCode(cursor, block.text);
        break;
    case Kind::image:
        break;
    }
}

void PdfStyledText::fillTitle(QTextDocument &document, const QString &title)
{
    QTextCursor(&document).insertText(title, plainFormat(systemFont(titleSize, true)));
}

void PdfStyledText::fillHeadingTitle(QTextDocument &document, const QString &heading,
                                     const QHash<QString, QImage> &equations)
{
    QTextCursor cursor(&document);
    insertStyled(cursor, heading, equations, titleSize);
}
