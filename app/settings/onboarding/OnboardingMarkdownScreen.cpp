/*
 * Teaches the markdown symbols by playing a table row by row: the left column is typed out, then
 * its result appears beside it. The constructor builds the headings and a card of paired labels
 * from one constant table, leaving the typed labels empty and the results concealed. appear()
 * staggers the upper parts and the card, then hands over to a chain in which the end of one row
 * starts the next. The table and the two label lists share one index, so they must keep the same
 * order and length.
 */
#include "app/settings/onboarding/OnboardingMarkdownScreen.h"


#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <array>

using namespace std::chrono_literals;

namespace {
struct MarkdownRow
{
    const char16_t *typed;
    const char16_t *result;
    KorvexTextStyle style;
    QFont::Weight weight;
    bool italic;
};

// The count must match the rows listed, as spare entries would hold null texts. The labels and the
// typing chain follow the array's size.
constexpr std::array<MarkdownRow, 4> markdownRows{{
    {u"# Heading", u"Heading", KorvexTextStyle::title2, QFont::Bold, false},
    {u"**bold**", u"bold", KorvexTextStyle::body, QFont::Bold, false},
    {u"*italic*", u"italic", KorvexTextStyle::body, QFont::Normal, true},
    {u"- list item", u"\u2022 list item", KorvexTextStyle::body, QFont::Normal, false},
}};

/// The faint rounded card behind the rows.
class MarkdownCard : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half a unit so that the outline, one wide and centred on the edge, stays inside
        // the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.fillPath(shape, QColor(255, 255, 255, int(0.04 * 255)));
        painter.setPen(QPen(QColor(255, 255, 255, int(0.10 * 255)), 1));
        painter.drawPath(shape);
    }
};

void leftAligned(QLabel *label)
{
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

/// One line of the card: two equal columns, 24 points in from the sides and 16 from the top and bottom.
QHBoxLayout *cardRow(QVBoxLayout *card, QLabel *left, QLabel *right)
{
    // The headings and the rows both pass through here, so equal margins and stretches keep their
    // columns in line.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(24, 16, 24, 16);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    card->addLayout(row);
    return row;
}
} // namespace

OnboardingMarkdownScreen::OnboardingMarkdownScreen(OnboardingOptions options, QWidget *parent)
    : OnboardingPage(options, parent)
    , m_title(titleLabel())
    , m_subtitle(whiteLabel(tr("Never touch a toolbar"), KorvexTextStyle::title3, QFont::Normal, 0.6))
    , m_description(whiteLabel(tr("Style your text with simple symbols. Type naturally and see it transform."),
                               KorvexTextStyle::body, QFont::Normal, 0.5))
    , m_card(new MarkdownCard)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(24);
    layout->addStretch();
    auto *heading = new QVBoxLayout;
    heading->setSpacing(16);
    heading->addWidget(m_title);
    heading->addWidget(m_subtitle);
    layout->addLayout(heading);
    m_description->setContentsMargins(32, 0, 32, 0);
    layout->addWidget(m_description);

    auto *card = new QVBoxLayout(m_card);
    // The card has no margins or spacing of its own, so the divider reaches both sides; cardRow()
    // gives the texts their insets.
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    QLabel *youType = whiteLabel(tr("You type"), KorvexTextStyle::subheadline, QFont::Medium, 0.5);
    QLabel *youSee = whiteLabel(tr("You see"), KorvexTextStyle::subheadline, QFont::Medium, 0.5);
    leftAligned(youType);
    leftAligned(youSee);
    cardRow(card, youType, youSee);
    // The line between the headings and the rows: white at 10 %.
    m_divider = new QWidget;
    m_divider->setObjectName(QStringLiteral("divider"));
    m_divider->setFixedHeight(1);
    // A plain QWidget fills itself with its palette's window colour when this is set; without it
    // the line would not show.
    m_divider->setAutoFillBackground(true);
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, QColor(255, 255, 255, int(0.10 * 255)));
    m_divider->setPalette(line);
    card->addWidget(m_divider);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size, so it is given the body text's point size.
    mono.setPointSizeF(korvexFont(KorvexTextStyle::body).pointSizeF());
    for (qsizetype index = 0; index < qsizetype(markdownRows.size()); ++index) {
        const MarkdownRow &row = markdownRows[index];
        QLabel *typed = whiteLabel({}, KorvexTextStyle::body, QFont::Normal, 0.6);
        typed->setFont(mono);
        leftAligned(typed);
        QLabel *result = whiteLabel(QString::fromUtf16(row.result), row.style, row.weight, 1.0);
        QFont resultFont = result->font();
        resultFont.setItalic(row.italic);
        result->setFont(resultFont);
        leftAligned(result);
        // The result slides in from the right whatever the motion setting: it is what the row teaches.
        concealMovingAlways(result, Entrance::shifted({12, 0}));
        cardRow(card, typed, result);
        m_typed.append(typed);
        m_results.append(result);
    }
    layout->addWidget(m_card);
    layout->addStretch();
    conceal(m_subtitle, Entrance::rising(12));
    conceal(m_description);
    conceal(m_card);
}

void OnboardingMarkdownScreen::appear()
{
    typeWords(m_title, QStringLiteral("Format as you write"), 150ms, 60ms);
    reveal(m_subtitle, 450ms);
    reveal(m_description, 600ms, settleSpring());
    reveal(m_card, 900ms, settleSpring());
    typeRow(0, 1000ms);
}

void OnboardingMarkdownScreen::typeRow(qsizetype index, std::chrono::milliseconds startDelay)
{
    // Ends the chain: after row 3 the call with index 4 returns here, before the table is read
    // past its end.
    if (index >= m_typed.size())
        return;
    // The callback reveals the result and calls this method again, so the rows play one at a time,
    // each later one 200 ms after the one before. Nine characters at 50 ms make the first row last
    // about 0.45 s.
    typeCharacters(m_typed[index], QString::fromUtf16(markdownRows[index].typed), startDelay, 50ms, [this, index] {
        reveal(m_results[index], 0ms, settleSpring());
        typeRow(index + 1, 200ms);
    });
}
