#include "app/settings/onboarding/OnboardingWelcomeScreen.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
/// The application's icon in a rounded square, with a soft white glow behind it.
class WelcomeIcon : public QWidget
{
public:
    WelcomeIcon() : m_renderer(QStringLiteral(":/onboarding/folivo.svg")) { setFixedSize(200, 200); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square(20, 20, 160, 160);
        for (int ring = 0; ring < 6; ++ring) {
            QColor glow(Qt::white);
            glow.setAlphaF(0.04);
            QPainterPath halo;
            const qreal grow = 4 + ring * 3;
            halo.addRoundedRect(square.adjusted(-grow, -grow, grow, grow), 36 + grow, 36 + grow);
            painter.fillPath(halo, glow);
        }
        QPainterPath clip;
        clip.addRoundedRect(square, 36, 36);
        painter.setClipPath(clip);
        painter.fillPath(clip, QColor(0x1C, 0x1C, 0x1E));
        if (m_renderer.isValid())
            m_renderer.render(&painter, square);
    }

private:
    QSvgRenderer m_renderer;
};
} // namespace

OnboardingWelcomeScreen::OnboardingWelcomeScreen(OnboardingOptions options, QWidget *parent)
    : OnboardingPage(options, parent)
    , m_icon(new WelcomeIcon)
    , m_name(whiteLabel({}, KorvexTextStyle::largeTitle, QFont::Bold, 1.0))
    , m_claim(whiteLabel({}, KorvexTextStyle::title2, QFont::Medium, 0.7))
    , m_subtitle(whiteLabel(tr("Built for how we actually work now"), KorvexTextStyle::title3, QFont::Normal, 0.5))
{
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(48);
    m_name->setFont(nameFont);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(32);
    layout->addStretch(1);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(16);
    heading->addWidget(m_name);
    heading->addWidget(m_claim);
    layout->addLayout(heading);
    m_subtitle->setContentsMargins(32, 0, 32, 0);
    layout->addWidget(m_subtitle);
    layout->addStretch(2);
    conceal(m_icon);
    conceal(m_subtitle);
}

void OnboardingWelcomeScreen::appear()
{
    reveal(m_icon, 300ms);
    typeWords(m_name, QStringLiteral("Folivo"), 600ms, 0ms);
    typeWords(m_claim, QStringLiteral("The word processor, reimagined"), 850ms, 60ms);
    reveal(m_subtitle, 1400ms);
}
