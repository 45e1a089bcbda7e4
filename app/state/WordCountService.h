#pragma once

#include "platform/UserDefaults.h"

#include <QObject>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

/// The figures of the editor's word-count display.
struct WordCountStatistics
{
    qint64 wordCount = 0;
    /// User-perceived characters other than white space.
    qint64 characterCount = 0;
    qint64 pageCount = 0;

    bool operator==(const WordCountStatistics &) const = default;
};

/// Counts the words and characters a reader sees in a markdown body (fenced blocks, images, link
/// targets, table markup, emphasis and code marks and heading markers removed) and estimates the printed
/// pages they fill on the page size chosen in the settings, read afresh on every calculation. Keeps no
/// state between calculations. Main thread only.
class WordCountService : public QObject
{
    Q_OBJECT
public:
    /// Page margin on each side, in points.
    static constexpr double marginPoints = 72;
    /// Height of one printed line, in points.
    static constexpr double lineHeightPoints = 14;
    /// Average width of one character, in points.
    static constexpr double avgCharWidthPoints = 7;
    /// Average length of a word, in characters.
    static constexpr double avgWordLength = 6;
    /// The fewest words a page is taken to hold.
    static constexpr qint64 minimumWordsPerPage = 100;

    /// "Letter", "Legal"; any other text (and none) means A4.
    static inline const QString pageSizeKey = QStringLiteral("wordCountPageSize");
    /// Whether the custom size applies (when both of its values are above 0).
    static inline const QString useCustomSizeKey = QStringLiteral("wordCountUseCustomSize");
    /// Custom page width in inches.
    static inline const QString customWidthKey = QStringLiteral("wordCountCustomWidth");
    /// Custom page height in inches.
    static inline const QString customHeightKey = QStringLiteral("wordCountCustomHeight");
    /// Posted on the default notification centre, with no object, whenever the settings change the page size:
    /// the editor screen counts its document again.
    static inline const QString settingsChangedNotification = QStringLiteral("wordCountSettingsChanged");

    /// Reads the page settings from the given defaults.
    explicit WordCountService(UserDefaults &defaults = UserDefaults::standard(), QObject *parent = nullptr);

    /// The words, non-blank characters and pages of the body's counted text.
    QCoro::Task<WordCountStatistics> calculateStatistics(QString text) const;

    /// The text a reader counts: fenced blocks, images, link targets and table markup removed, then the
    /// inline marks.
    static QString stripMarkdown(const QString &text);
    /// Table rows become their cells joined by spaces; separator rows disappear.
    static QString flattenTables(const QString &text);
    /// Removes bold, strike-through, single emphasis and code marks and heading markers.
    static QString stripInlineMarks(const QString &text);
    /// The same, for text already known to be valid UTF-16 when validUtf16 is true.
    static QString stripInlineMarks(const QString &text, bool validUtf16);
    /// The number of pieces between white space.
    static qint64 countWords(QStringView text);

    /// Width and height of the page in points.
    QSizeF pageSizeInPoints() const;
    /// Words that fit on one page: at least 100, at most the largest 64-bit count.
    qint64 wordsPerPage() const;
    /// Pages the words fill: 0 for none, else rounded up.
    qint64 pageCount(qint64 words) const;

private:
    UserDefaults &m_defaults;
};
