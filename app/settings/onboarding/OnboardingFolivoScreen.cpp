#include "app/settings/onboarding/OnboardingFolivoScreen.h"

#include "Components/KorvexTransition.h"
#include "app/settings/SettingsIcons.h"
#include "app/settings/SettingsMotion.h"
#include "app/settings/onboarding/OnboardingTimeline.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
struct FeatureTexts
{
    QString icon;
    QString title;
    QString description;
};

/// How much larger a card is drawn while the pointer is over it.
constexpr qreal hoverGrowth = 0.02;
/// How large an icon starts its bounce.
constexpr qreal iconBounce = 1.3;
constexpr int iconFrame = 40;
constexpr int iconSize = 24;

/// A feature's symbol, white in its 40-point frame, that bounces by drawing itself larger and springing back: the
/// card around it may be coming in through an effect, inside which no effect of its own could be drawn.
class FeatureIcon : public QWidget
{
public:
    explicit FeatureIcon(const QString &symbol)
        : m_symbol(symbol), m_bounce(new KorvexTransition(OnboardingPage::entranceSpring(), 1, this))
    {
        setFixedSize(iconFrame, iconFrame);
        connect(m_bounce, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
    }

    void bounce()
    {
        m_bounce->jumpTo(iconBounce);
        m_bounce->setTarget(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(m_bounce->value(), m_bounce->value());
        const QPixmap symbol = SettingsIcons::pixmap(m_symbol, iconSize, Qt::white, devicePixelRatioF());
        painter.drawPixmap(QPointF(-iconSize / 2.0, -iconSize / 2.0), symbol);
    }

private:
    QString m_symbol;
    KorvexTransition *m_bounce;
};

/// One feature: its icon beside its title and description, on a faint rounded card that grows a little under the
/// pointer (also with reduced motion: it follows the pointer, it does not move by itself).
class FeatureCard : public QWidget
{
public:
    explicit FeatureCard(const FeatureTexts &texts)
        : m_hover(new KorvexTransition(SettingsMotion::changeSpring(), 0, this))
    {
        connect(m_hover, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
        setAttribute(Qt::WA_Hover);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(16);
        m_icon = new FeatureIcon(texts.icon);
        layout->addWidget(m_icon, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(textLabel(texts.title, korvexFont(KorvexTextStyle::headline, QFont::DemiBold), 1.0));
        column->addWidget(textLabel(texts.description, korvexFont(KorvexTextStyle::body), 0.6));
        layout->addLayout(column, 1);
    }

    /// The card's drawn size against its size at rest: 1, or 1.02 under the pointer.
    qreal scale() const { return 1 + hoverGrowth * m_hover->value(); }
    /// Swells the icon once and lets it spring back.
    void bounce()
    {
        m_icon->bounce();
        ++m_bounces;
    }
    int bounces() const { return m_bounces; }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        m_hover->setTarget(1);
    }

    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        m_hover->setTarget(0);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // At rest the card keeps a sliver free on each side, into which it grows about its centre.
        const QRectF full = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal restShare = 1 / (1 + hoverGrowth);
        QRectF drawn(QPointF(), full.size() * restShare * scale());
        drawn.moveCenter(full.center());
        QPainterPath shape;
        shape.addRoundedRect(drawn, 16, 16);
        painter.fillPath(shape, QColor(255, 255, 255, int(0.06 * 255)));
        painter.setPen(QPen(QColor(255, 255, 255, int(0.10 * 255)), 1));
        painter.drawPath(shape);
    }

private:
    KorvexTransition *m_hover;
    FeatureIcon *m_icon = nullptr;
    int m_bounces = 0;

    static QLabel *textLabel(const QString &text, const QFont &font, qreal opacity)
    {
        auto *label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(font);
        QPalette palette = label->palette();
        QColor white(Qt::white);
        white.setAlphaF(opacity);
        palette.setColor(QPalette::WindowText, white);
        label->setPalette(palette);
        return label;
    }
};

QList<FeatureTexts> featureTexts()
{
    return {
        {QStringLiteral("sparkles"), QStringLiteral("Agent Mode"),
         QStringLiteral("Your AI writing companion that understands context. Ask questions, get suggestions, or let "
                        "it help draft content.")},
        {QStringLiteral("text.badge.checkmark"), QStringLiteral("Smart Suggestions"),
         QStringLiteral("Real-time style and clarity improvements appear as you write. Accept with one click or keep "
                        "writing.")},
        {QStringLiteral("text.cursor"), QStringLiteral("Flow Writing"),
         QStringLiteral("Predictive text completions help you stay in flow. Press Tab to accept suggestions as you "
                        "type.")},
    };
}
} // namespace

OnboardingFolivoScreen::OnboardingFolivoScreen(OnboardingOptions options, QWidget *parent)
    : OnboardingPage(options, parent)
    , m_title(titleLabel())
    , m_subtitle(whiteLabel(tr("Three ways Folivo helps you write"), KorvexTextStyle::title3, QFont::Normal, 0.6))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(24);
    layout->addStretch();
    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(m_title);
    heading->addWidget(m_subtitle);
    layout->addLayout(heading);
    auto *cards = new QVBoxLayout;
    cards->setSpacing(8);
    for (const FeatureTexts &texts : featureTexts()) {
        auto *card = new FeatureCard(texts);
        cards->addWidget(card);
        m_cards.append(card);
        conceal(card, Entrance::rising(20, 0.95));
    }
    layout->addLayout(cards);
    layout->addStretch();
    conceal(m_subtitle, Entrance::rising(12));
}

void OnboardingFolivoScreen::appear()
{
    typeWords(m_title, QStringLiteral("AI that works with you"), 150ms, 60ms);
    reveal(m_subtitle, 500ms);
    for (qsizetype index = 0; index < m_cards.size(); ++index)
        reveal(m_cards[index], 700ms + index * 150ms);
    if (reducesMotion())
        return;
    // Each icon bounces once, one after another, as the cards settle.
    for (qsizetype index = 0; index < m_cards.size(); ++index)
        timeline().schedule(1050ms + index * 150ms, [card = m_cards[index]] { static_cast<FeatureCard *>(card)->bounce(); });
}

int OnboardingFolivoScreen::iconBounces(qsizetype index) const
{
    return static_cast<const FeatureCard *>(m_cards[index])->bounces();
}

qreal OnboardingFolivoScreen::cardScale(qsizetype index) const
{
    return static_cast<const FeatureCard *>(m_cards[index])->scale();
}
