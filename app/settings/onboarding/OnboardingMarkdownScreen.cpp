#include "app/settings/onboarding/OnboardingMarkdownScreen.h"

#include <QFontDatabase>
#include <QGridLayout>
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
} // namespace

OnboardingMarkdownScreen::OnboardingMarkdownScreen(OnboardingOptions options, QWidget *parent)
    : OnboardingPage(options, parent)
    , m_title(whiteLabel({}, KorvexTextStyle::largeTitle, QFont::Bold, 1.0))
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

    auto *grid = new QGridLayout(m_card);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setVerticalSpacing(28);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    QLabel *youType = whiteLabel(tr("You type"), KorvexTextStyle::subheadline, QFont::Medium, 0.5);
    QLabel *youSee = whiteLabel(tr("You see"), KorvexTextStyle::subheadline, QFont::Medium, 0.5);
    leftAligned(youType);
    leftAligned(youSee);
    grid->addWidget(youType, 0, 0);
    grid->addWidget(youSee, 0, 1);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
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
        grid->addWidget(typed, int(index) + 1, 0);
        grid->addWidget(result, int(index) + 1, 1);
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
    if (index >= m_typed.size())
        return;
    typeCharacters(m_typed[index], QString::fromUtf16(markdownRows[index].typed), startDelay, 50ms, [this, index] {
        reveal(m_results[index], 0ms, settleSpring());
        typeRow(index + 1, 200ms);
    });
}
