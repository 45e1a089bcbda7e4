#pragma once

#include "Models/ParseResult.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

class ChartAttachmentManager;
class EquationAttachmentManager;
class FolivoTextView;
class ImageAttachmentManager;
class TableAttachmentManager;

/// The live views of the text's tables, charts, images and equations, one manager per kind, floating in the text
/// view's viewport over the blocks' hidden text. Each update hands the managers the blocks of the current text, in
/// the order tables, charts, images, equations, and then places every view at the top of its block's first line,
/// at the text's left inset. Views being resized (tables and images) are left where they are. An update whose text
/// differs only outside the blocks hands the managers nothing, since every block's model is as it was.
class BlockViews : public QObject
{
    Q_OBJECT

public:
    /// Room kept between a table and the text's right inset.
    static constexpr int tableRightRoom = 20;
    /// The narrowest a table is ever squeezed to.
    static constexpr int minimumTableWidth = 200;

    explicit BlockViews(FolivoTextView *view);
    ~BlockViews() override;

    TableAttachmentManager *tables() const { return m_tables; }
    ChartAttachmentManager *charts() const { return m_charts; }
    ImageAttachmentManager *images() const { return m_images; }
    EquationAttachmentManager *equations() const { return m_equations; }

    /// Pictures held only locally (such as one still uploading), by image id; given to the image views before
    /// every update.
    void setPendingImages(const QHash<QString, QImage> &pictures) { m_pendingImages = pictures; }

    /// Brings the views in line with the blocks of the text and places them; the equation whose source holds
    /// the caret shows its source instead of its view.
    void update(const QString &text, qint64 caret);
    /// Places every view again over its block, after a scroll or a new layout of the text.
    void place();
    /// The ids of the equation blocks whose range holds the location, both ends included.
    static QSet<QUuid> equationBlocksAt(const ParseResult &parse, qint64 location);
    /// Whether the two parses found the same blocks, in the same order, with the same texts, wherever they stand.
    static bool sameBlockTexts(const QString &text, const ParseResult &parse, const QString &otherText,
                               const ParseResult &otherParse);

private:
    /// Hands every manager the blocks of the last parse.
    void sync();
    void placeTables(int availableWidth);
    void placeCharts();
    void placeImages();
    void placeEquations();
    /// The heights the table views took, by table id.
    QHash<QUuid, qreal> tableHeights() const;
    /// Hands the text view the table views' heights on a later turn of the event loop (a view's height changes
    /// in the middle of its own layout), once however many views change meanwhile.
    void scheduleTableHeights();
    int availableTableWidth() const;

    QPointer<FolivoTextView> m_view;
    TableAttachmentManager *m_tables;
    ChartAttachmentManager *m_charts;
    ImageAttachmentManager *m_images;
    EquationAttachmentManager *m_equations;
    QHash<QString, QImage> m_pendingImages;
    /// The text of the last update and its blocks.
    QString m_text;
    ParseResult m_parse;
    /// The width each table's model asks for, by id (the later of two blocks with one id wins, as in the manager).
    QHash<QUuid, qreal> m_tableWidths;
    bool m_parsed = false;
    bool m_tableHeightsQueued = false;
};
