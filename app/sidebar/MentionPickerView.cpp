/*
 * Builds a small popup list from which the user picks a document or the active document's audio
 * transcript. The constructor sets up a fixed header and an empty scrolling column; each call of
 * showFor clears that column and fills it for the given search text. Choices leave only as
 * signals: the view reports a pick or a request to close and does not hide itself. Documents are
 * held through guarded pointers, since they may be destroyed while their rows are still shown.
 */
#include "app/sidebar/MentionPickerView.h"

#include "Models/Document.h"
#include "app/sidebar/Mentions.h"
#include "app/sidebar/SidebarStyle.h"
#include "app/suggestions/CardStyle.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SidebarStyle;

namespace {
// The inset sets the left margin and also picks the object name, so 0 gives the header's line and
// a positive value a line between rows.
QFrame *divider(int inset)
{
    auto *line = new QFrame;
    line->setObjectName(inset > 0 ? QStringLiteral("rowDivider") : QStringLiteral("headerDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("margin-left: %1px; color: %2;")
                            .arg(inset)
                            .arg(css(korvexTint(korvexIsDark(line->palette()), 0.12, 0.1))));
    return line;
}
} // namespace

MentionPickerView::MentionPickerView(QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *layout = column(0, this);
    auto *header = new QWidget;
    QHBoxLayout *headerRow = row(6, header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    QLabel *title = plainLabel(tr("Select a reference"), caption());
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*this))));
    headerRow->addWidget(title);
    headerRow->addStretch();
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("dismiss"));
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setAccessibleName(tr("Close"));
    // A click on the button leaves keyboard focus where it is; the rows do the same.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, &MentionPickerView::dismissRequested);
    headerRow->addWidget(close);
    layout->addWidget(header);
    layout->addWidget(divider(0));

    auto *content = new QWidget;
    // The layout is put on the content before the scroll area takes it, as QScrollArea requires
    // for the content to be sized by its layout.
    m_rows = column(0, content);
    m_rows->setAlignment(Qt::AlignTop);
    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns background filling on for the widget it takes. With it
    // on, the content would cover the translucent rounded body drawn in paintEvent.
    content->setAutoFillBackground(false);
    layout->addWidget(scroll);
    // Longer lists scroll inside this height while the header stays in place.
    setMaximumHeight(200);
}

// Looks at the disk on each call; without an active document there is no transcript.
bool MentionPickerView::hasTranscript(const std::optional<QUuid> &activeDocumentId)
{
    return activeDocumentId && QFileInfo::exists(Mentions::transcriptPath(*activeDocumentId));
}

// Skips documents destroyed since the last showFor, so the result can be shorter than the list of
// rows on screen.
QList<Document *> MentionPickerView::shownDocuments() const
{
    QList<Document *> shown;
    for (const QPointer<Document> &document : m_documents)
        if (document)
            shown.append(document);
    return shown;
}

// The rows are rebuilt from nothing on each call. With a transcript and two matches the column
// holds transcript, divider, document, divider, document; there is no divider after the last row.
void MentionPickerView::showFor(const QString &searchText, const QList<Document *> &documents,
                                const std::optional<QUuid> &activeDocumentId)
{
    m_searchText = searchText;
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<Document *> filtered = Mentions::filteredDocuments(searchText, documents);
    m_documents.clear();
    for (Document *document : filtered)
        m_documents.append(document);
    // The transcript needs both an existing file and a search text that lets the option through.
    // The no-match label appears only when neither it nor a document is offered.
    m_showsTranscript = hasTranscript(activeDocumentId) && Mentions::showsTranscriptOption(searchText);
    m_showsNoMatch = filtered.isEmpty() && !m_showsTranscript;
    if (m_showsTranscript) {
        QWidget *transcript = makeRow(QStringLiteral("transcript"), tr("Include this document's audio transcript"),
                                      QStringLiteral("\u223F"), CardStyle::orange);
        transcript->setObjectName(QStringLiteral("transcriptRow"));
        // The cast holds because makeRow creates a QPushButton and only returns it as a QWidget.
        connect(static_cast<QPushButton *>(transcript), &QPushButton::clicked, this,
                &MentionPickerView::transcriptSelected);
        m_rows->addWidget(transcript);
        if (!filtered.isEmpty())
            m_rows->addWidget(divider(12));
    }
    for (qsizetype i = 0; i < filtered.size(); ++i) {
        Document *document = filtered.at(i);
        // A document in the root folder gets an empty detail, for which makeRow leaves out the
        // second line.
        const QString folder = document->folderPath() == QStringLiteral("/") ? QString() : document->folderPath();
        QWidget *entry = makeRow(document->title(), folder, QStringLiteral("\u25A4"), secondary(*this));
        entry->setObjectName(QStringLiteral("documentRow"));
        // The row may outlive its document. The guarded copy becomes null when the document is
        // destroyed, and a click then emits nothing.
        QPointer<Document> guarded(document);
        connect(static_cast<QPushButton *>(entry), &QPushButton::clicked, this, [this, guarded] {
            if (guarded)
                Q_EMIT documentSelected(guarded);
        });
        m_rows->addWidget(entry);
        if (i + 1 < filtered.size())
            m_rows->addWidget(divider(12));
    }
    if (m_showsNoMatch) {
        QLabel *none = plainLabel(tr("No matching items"), korvexFont(KorvexTextStyle::subheadline));
        none->setObjectName(QStringLiteral("noMatch"));
        none->setContentsMargins(12, 12, 12, 12);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*this))));
        m_rows->addWidget(none);
    }
}

// Lays labels over a flat button, so one row can carry two lines of text and a coloured symbol
// while still giving a button's click and hover. The caller connects the click and takes ownership
// by adding the row to a layout.
QWidget *MentionPickerView::makeRow(const QString &title, const QString &detail, const QString &symbol,
                                    const QColor &symbolColor)
{
    auto *button = new QPushButton;
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; } "
                                         "QPushButton:hover { background: %1; }")
                              .arg(css(korvexTint(korvexIsDark(palette()), 0.08, 0.05))));
    QHBoxLayout *layout = row(6, button);
    layout->setContentsMargins(12, 8, 12, 8);
    auto *texts = new QWidget;
    // The labels lie on top of the button; letting the mouse through sends clicks and hover to the
    // button beneath. The icon needs the same.
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    QVBoxLayout *lines = column(2, texts);
    QLabel *name = plainLabel(title, korvexFont(KorvexTextStyle::subheadline, QFont::Medium));
    name->setObjectName(QStringLiteral("title"));
    lines->addWidget(name);
    if (!detail.isEmpty()) {
        QLabel *second = plainLabel(detail, caption());
        second->setObjectName(QStringLiteral("detail"));
        second->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*this))));
        lines->addWidget(second);
    }
    layout->addWidget(texts, 1);
    QLabel *icon = plainLabel(symbol, caption());
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(css(symbolColor)));
    layout->addWidget(icon);
    // A QPushButton computes its size hint from its own text and icon, not from a layout placed in
    // it, so the height is set by hand: the texts plus the 8 pixel margins above and below. Texts
    // 30 high give a row of at least 46.
    button->setMinimumHeight(texts->sizeHint().height() + 16);
    return button;
}

void MentionPickerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half pixel inset centres the one pixel outline within the edge pixels, so it is neither
    // cut off at the border nor smeared over two rows.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor body = palette().color(QPalette::Window);
    body.setAlphaF(0.92);
    painter.fillPath(shape, body);
    painter.setPen(QPen(primary(*this, 0.1), 1));
    painter.drawPath(shape);
}
