/*
 * Builds and paints the card for one suggestion. The constructor assembles header, body and
 * actions once from a stored copy; the body registers its long texts in a list, and one pass then
 * fills those labels, shortened or in full. Expanding reruns that pass and changes no other
 * content. Buttons only emit signals, so whoever owns the card must act on them and close it.
 * Painting and the window mask share one outline, so the drawn edge and the cut corners agree.
 */
#include "app/suggestions/SuggestionOverlayView.h"

#include "platform/Graphemes.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
/// The width the card's texts wrap at.
constexpr int textWidth = SuggestionOverlayView::cardWidth - 2 * SuggestionOverlayView::inset;

// Fixed colours that do not follow the theme, unlike the texts coloured from the widget's palette.
// Types and confidence levels draw on the same set; blue also marks links and green the
// replacement text.
const QColor red(0xFF, 0x3B, 0x30);
const QColor orange(0xFF, 0x95, 0x00);
const QColor blue(0x00, 0x7A, 0xFF);
const QColor purple(0xAF, 0x52, 0xDE);
const QColor green(0x34, 0xC7, 0x59);
const QColor gray(0x8E, 0x8E, 0x93);

// Counts user-perceived characters, with 0 for an absent text, so an absent text never passes a
// length limit.
qsizetype characterCount(const std::optional<QString> &text)
{
    return text ? Graphemes::count(*text) : 0;
}

/// The text as it shows in at most the given number of lines at the card's text width, the last line cut
/// with an ellipsis; lines are separated by line feeds so that the label wraps exactly there.
QString clampedText(const QString &text, const QFont &font, int lines)
{
    QString laidOut = text;
    // QTextLayout breaks lines at the line separator, not at a line feed. The swap is one
    // character for one, so positions in the layout stay valid in laidOut.
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    layout.beginLayout();
    QStringList shown;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read or the next line is created,
        // because it decides where this line ends.
        line.setLineWidth(textWidth);
        // Reached on the last permitted line, the second when lines is 2. One more line is
        // requested only to learn whether text is left over; if not, the original text is returned
        // and the label wraps it. With lines below 1 this is never true and the text comes back
        // whole.
        if (shown.size() == lines - 1) {
            QString rest = laidOut.mid(line.textStart());
            const bool more = layout.createLine().isValid();
            layout.endLayout();
            if (!more)
                return text;
            // Later line breaks become spaces, so that the remainder is cut as one single line.
            rest.replace(QChar::LineSeparator, u' ');
            shown.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, textWidth));
            return shown.join(u'\n');
        }
        // Trimming also removes the separator that ended the line; otherwise joining with line
        // feeds would show an extra empty line.
        shown.append(laidOut.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return text;
}

// Needs a font sized in points, since pointSizeF() is -1 for one sized in pixels. The weight is
// always set, so leaving it out resets a bold font to normal.
QFont scaled(QFont font, qreal factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Writes the colour in style sheet form. Alpha is a fraction: 0.15 gives the faint tint behind a
// badge.
QString colorName(const QColor &color, qreal alpha = 1.0)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

// Margins are zeroed because nested stacks would otherwise each add the style's default margins to
// the card's inset. The layout has no owner until it is given to a widget or another layout.
QVBoxLayout *stack(int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The new widget takes ownership of the layout and becomes the parent of the widgets in it. It has
// no parent itself until the caller adds it to a layout.
QWidget *holding(QLayout *layout)
{
    auto *widget = new QWidget;
    widget->setLayout(layout);
    return widget;
}

/// A small section label ("Original", "Why") in the secondary colour.
QLabel *caption(const QString &text, const QFont &font, const QPalette &palette)
{
    auto *label = new QLabel(text);
    label->setFont(scaled(font, 0.85));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colorName(palette.color(QPalette::PlaceholderText))));
    return label;
}
} // namespace

SuggestionTypeStyle SuggestionTypeStyle::of(SuggestionType type)
{
    // Without a default case, a compiler can warn about a type that has no style here. A value
    // outside the enum falls through to empty texts and an invalid colour.
    switch (type) {
    case SuggestionType::grammar:
        return {QStringLiteral("Grammar"), QStringLiteral("abc"), red};
    case SuggestionType::factCheck:
        return {QStringLiteral("Fact Check"), QStringLiteral("\u2713"), orange};
    case SuggestionType::reference:
        return {QStringLiteral("Reference"), QStringLiteral("\u275D"), blue};
    case SuggestionType::style:
        return {QStringLiteral("Style"), QStringLiteral("\u270E"), purple};
    case SuggestionType::clarity:
        return {QStringLiteral("Clarity"), QStringLiteral("\u25C9"), green};
    case SuggestionType::general:
        return {QStringLiteral("General"), QStringLiteral("\u2726"), gray};
    }
    return {};
}

ConfidenceStyle ConfidenceStyle::of(double confidence)
{
    // Both limits are inclusive: 0.8 is high, 0.79 moderate, 0.49 to be verified. Comparisons with
    // NaN are false, so it ends at the last return.
    if (confidence >= 0.8)
        return {QStringLiteral("\u2714"), QStringLiteral("High confidence"), green};
    if (confidence >= 0.5)
        return {QStringLiteral("\u26A0"), QStringLiteral("Moderate"), orange};
    return {QStringLiteral("\u26A0"), QStringLiteral("Verify"), red};
}

SuggestionOverlayView::SuggestionOverlayView(const Suggestion &suggestion, QWidget *parent)
    : QWidget(parent)
    , m_suggestion(suggestion)
{
    setFixedWidth(cardWidth);
    setAccessibleName(QStringLiteral("Suggestion: ") + SuggestionTypeStyle::of(suggestion.type).name);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(8);
    layout->addWidget(makeHeader());
    layout->addWidget(makeBody());
    layout->addWidget(makeActions());
    // Has to come last: makeBody() registers the labels and sets their fonts, and shortening
    // measures with those fonts.
    showClampedTexts();
}

void SuggestionOverlayView::setExpanded(bool expanded)
{
    // An unchanged value emits nothing, so a two-way connection to this property does not loop.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    showClampedTexts();
    // The button exists only when offersExpansion() was true at construction, yet the card can be
    // expanded from code without it.
    if (m_expandButton)
        m_expandButton->setText(expanded ? QStringLiteral("Show less") : QStringLiteral("Show more"));
    // Only a window sizes itself to the new text; an embedded card leaves that to its parent's
    // layout. The signal follows, so receivers already find the new texts in place.
    if (isWindow())
        adjustSize();
    Q_EMIT expandedChanged(expanded);
}

bool SuggestionOverlayView::offersExpansion(const Suggestion &suggestion)
{
    // Decides by character count alone, without measuring lines. The limits are exclusive: a
    // passage of exactly 80 characters offers no expansion, one of 81 does.
    return characterCount(suggestion.originalText) > 80 || characterCount(suggestion.replacementText) > 80
           || characterCount(suggestion.content) > 100;
}

namespace {
constexpr qreal cornerRadius = 16;

QPainterPath cardOutline(const QRect &rect)
{
    QPainterPath path;
    // Moving the edge in by half a pixel centres the one-pixel border on the pixel grid and keeps
    // it inside the widget.
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    return path;
}
} // namespace

bool SuggestionOverlayView::isCutByMask() const
{
    // Read on every paint and resize, but the mask itself changes only on a resize. Set the
    // translucency attribute before the card is first shown, so that both agree.
    return isWindow() && !testAttribute(Qt::WA_TranslucentBackground);
}

void SuggestionOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The mask has hard edges while the outline is antialiased, so pixels at the corners may lie
    // inside the mask but not be fully covered by the card. Filling first gives them the card's
    // colour.
    if (isCutByMask())
        painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(cardOutline(rect()));
}

void SuggestionOverlayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A mask does not follow the widget's size, so it is rebuilt on each resize, including the one
    // that expanding causes. The other branch removes a mask left from an earlier state.
    if (isCutByMask())
        setMask(QRegion(cardOutline(rect()).toFillPolygon().toPolygon()));
    else
        clearMask();
}

QWidget *SuggestionOverlayView::makeHeader()
{
    const SuggestionTypeStyle style = SuggestionTypeStyle::of(m_suggestion.type);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *badge = new QLabel(style.glyph);
    badge->setFixedSize(28, 28);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(scaled(font(), 1.0, QFont::DemiBold));
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;")
                             .arg(colorName(style.color), colorName(style.color, 0.15)));
    row->addWidget(badge);

    auto *name = new QLabel(style.name);
    name->setFont(scaled(font(), 1.0, QFont::Bold));
    row->addWidget(name);
    row->addStretch();

    auto *close = new QToolButton;
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    // The visible text is only a symbol, so assistive tools need this name. Closing emits
    // dismissRequested and not declineRequested, so receivers can tell the two apart.
    close->setAccessibleName(QStringLiteral("Dismiss suggestion"));
    close->setToolTip(QStringLiteral("Dismiss suggestion"));
    connect(close, &QToolButton::clicked, this, &SuggestionOverlayView::dismissRequested);
    row->addWidget(close);
    return holding(row);
}

QWidget *SuggestionOverlayView::makeBody()
{
    auto *body = stack(8);
    const QPalette &colours = palette();
    const QString secondary = colorName(colours.color(QPalette::PlaceholderText));

    // An empty passage is treated like a missing one: no caption and no row.
    if (m_suggestion.originalText && !m_suggestion.originalText->isEmpty()) {
        auto *passage = stack(4);
        passage->addWidget(caption(QStringLiteral("Original"), font(), colours));
        QLabel *original = addClampedText(*m_suggestion.originalText, 2);
        QFont struck = font();
        struck.setStrikeOut(true);
        // Setting the font after registering the label is fine, because the text is measured only
        // when showClampedTexts() runs.
        original->setFont(struck);
        original->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
        passage->addWidget(original);
        body->addWidget(holding(passage));
    }

    auto *change = stack(4);
    // An empty replacement gets no row, although isActionable() counts it as present.
    if (m_suggestion.replacementText && !m_suggestion.replacementText->isEmpty()) {
        change->addWidget(caption(QStringLiteral("Replace with"), font(), colours));
        QLabel *replacement = addClampedText(*m_suggestion.replacementText, 3);
        replacement->setStyleSheet(QStringLiteral("color: %1;").arg(colorName(green)));
        change->addWidget(replacement);
    }
    // The reason is shown for every suggestion, so this group always has at least this part.
    change->addWidget(caption(QStringLiteral("Why"), font(), colours));
    QLabel *reason = addClampedText(m_suggestion.content, 2);
    reason->setFont(scaled(font(), 0.95));
    reason->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
    change->addWidget(reason);
    body->addWidget(holding(change));

    // Left alignment keeps the badge at its natural width; otherwise its tinted background would
    // stretch across the card.
    if (m_suggestion.confidence)
        body->addWidget(makeConfidenceBadge(*m_suggestion.confidence), 0, Qt::AlignLeft);
    if (m_suggestion.sources && !m_suggestion.sources->isEmpty())
        body->addWidget(makeSources(*m_suggestion.sources));
    if (offersExpansion(m_suggestion)) {
        m_expandButton = new QPushButton(QStringLiteral("Show more"));
        m_expandButton->setFlat(true);
        m_expandButton->setCursor(Qt::PointingHandCursor);
        m_expandButton->setFont(scaled(font(), 0.85));
        m_expandButton->setStyleSheet(
            QStringLiteral("color: %1; border: none; padding: 4px 0; text-align: left;").arg(colorName(blue)));
        // Reads the state at the time of the click, so one connection serves both directions.
        // setExpanded() changes the button's text.
        connect(m_expandButton, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
        body->addWidget(m_expandButton, 0, Qt::AlignLeft);
    }
    return holding(body);
}

QWidget *SuggestionOverlayView::makeConfidenceBadge(double confidence)
{
    const ConfidenceStyle style = ConfidenceStyle::of(confidence);
    auto *badge = new QLabel(style.glyph + u' ' + style.text);
    badge->setFont(scaled(font(), 0.85, QFont::Medium));
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 4px 8px;")
                             .arg(colorName(style.color), colorName(style.color, 0.12)));
    return badge;
}

// Strict parsing makes a malformed address invalid instead of repairing it. A relative path has no
// scheme and a citation normally neither scheme nor host, so they yield none and makeSources()
// shows them as plain text.
std::optional<QUrl> SuggestionOverlayView::sourceLink(const QString &source)
{
    // A file: or custom-scheme address in a model's answer must not become something a click opens.
    const QUrl url(source, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

QWidget *SuggestionOverlayView::makeSources(const QStringList &sources)
{
    auto *list = stack(4);
    list->addWidget(caption(QStringLiteral("Sources"), font(), palette()));
    const QFont small = scaled(font(), 0.85);
    const QFontMetrics metrics(small);
    // mid() copes with shorter lists; sources after the third are left out even when the card is
    // expanded.
    for (const QString &source : sources.mid(0, shownSources)) {
        auto *row = new QLabel;
        row->setFont(small);
        const std::optional<QUrl> url = sourceLink(source);
        if (url) {
            // The three values are filled in by one arg() call, so a percent sequence such as %20
            // in the address is not taken for a placeholder. Both address and host are escaped
            // because the row is rich text. The host is shortened before escaping, as a cut
            // afterwards could split an entity such as &amp;.
            row->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                             .arg(url->toString().toHtmlEscaped(), colorName(blue),
                                  metrics.elidedText(url->host(), Qt::ElideRight, textWidth).toHtmlEscaped()));
            row->setTextFormat(Qt::RichText);
            row->setOpenExternalLinks(true);
        } else {
            // Fixing the format keeps the label from guessing, so markup in a source shows as
            // literal characters.
            row->setTextFormat(Qt::PlainText);
            row->setText(metrics.elidedText(source, Qt::ElideRight, textWidth));
            row->setStyleSheet(QStringLiteral("color: %1;").arg(colorName(palette().color(QPalette::PlaceholderText))));
        }
        list->addWidget(row);
    }
    return holding(list);
}

QWidget *SuggestionOverlayView::makeActions()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const auto button = [this](const QString &text, const QString &icon, const QString &accessibleName) {
        // A theme without the icon leaves the button with its text alone.
        auto *made = new QPushButton(QIcon::fromTheme(icon), text);
        made->setAccessibleName(accessibleName);
        made->setFont(scaled(font(), 0.95, QFont::Medium));
        made->setMinimumHeight(36);
        made->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // In a dialog, an auto-default button becomes the default when it gets the focus. Turning
        // this off keeps Accept, made the default below, as the one Enter triggers there.
        made->setAutoDefault(false);
        return made;
    };
    QPushButton *decline =
        button(QStringLiteral("Decline"), QStringLiteral("dialog-cancel"), QStringLiteral("Decline suggestion"));
    QPushButton *accept =
        button(QStringLiteral("Accept"), QStringLiteral("dialog-ok-apply"), QStringLiteral("Accept suggestion"));
    accept->setDefault(true);
    connect(decline, &QPushButton::clicked, this, &SuggestionOverlayView::declineRequested);
    connect(accept, &QPushButton::clicked, this, &SuggestionOverlayView::acceptRequested);
    // Equal stretch factors together with the expanding size policy share the width evenly.
    row->addWidget(decline, 1);
    row->addWidget(accept, 1);
    return holding(row);
}

// Returns a label that is still empty and has no parent; the caller adds it to a layout, and
// showClampedTexts() fills it. The list keeps a bare pointer, so a registered label must live as
// long as the card.
QLabel *SuggestionOverlayView::addClampedText(const QString &text, int collapsedLines)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The same width clampedText() measures with; with another one the label would wrap the
    // prepared lines again and exceed the limit.
    label->setFixedWidth(textWidth);
    m_clamped.append({label, text, collapsedLines});
    return label;
}

void SuggestionOverlayView::showClampedTexts()
{
    for (const ClampedText &clamped : std::as_const(m_clamped))
        clamped.label->setText(m_expanded ? clamped.text
                                          : clampedText(clamped.text, clamped.label->font(), clamped.collapsedLines));
}
