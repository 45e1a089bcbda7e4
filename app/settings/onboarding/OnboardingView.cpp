/*
 * Shows one onboarding page at a time, with skip, back and next buttons and progress dots around
 * it. Buttons and arrow keys lead through goToNextScreen() and goToPreviousScreen(), which stop at
 * the ends, to showScreen(), which replaces the page and starts the new one's entrance. A single
 * transition from 0 to 1, m_pageMotion, drives both the slide, through two spacers, and the fade,
 * through a black veil; showPageMotion() applies its value to both. The skip button comes in
 * separately, by a step on the pager's own timeline that is counted from the first time the pager
 * is shown.
 */
#include "app/settings/onboarding/OnboardingView.h"

#include "Components/KorvexTransition.h"
#include "Components/LeavingPicture.h"
#include "app/settings/SettingsIcons.h"
#include "app/settings/SettingsMotion.h"

#include "app/settings/onboarding/OnboardingFolivoScreen.h"
#include "app/settings/onboarding/OnboardingGetStartedScreen.h"
#include "app/settings/onboarding/OnboardingMarkdownScreen.h"
#include "app/settings/onboarding/OnboardingTimeline.h"
#include "app/settings/onboarding/OnboardingWelcomeScreen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int widestPage = 700;
// Both the resting margin and the longest slide: as the page moves by at most this much, each
// spacer stays between 0 and 80.
constexpr int pageSideMargin = 40;

QIcon symbolIcon(const QString &name, KorvexTextStyle style, const QColor &colour, qreal devicePixelRatio)
{
    // Sized by the font's ascent, so the symbol stands about as high as the text style it goes
    // with.
    const int size = QFontMetrics(korvexFont(style)).ascent();
    return QIcon(SettingsIcons::pixmap(name, size, colour, devicePixelRatio));
}
} // namespace

/// Black over the new page, as strong as the page is still to fade in: the page comes out of the pager's black
/// background without an effect over the page, inside which its parts' own entrance effects would be drawn.
class OnboardingView::PageVeil : public QWidget
{
public:
    // The veil is a child of the page and dies with it. No layout holds it, so it watches the
    // page's resizes to keep covering it, and it is raised above the parts the page has already
    // made. Clicks pass through to them.
    explicit PageVeil(QWidget *page) : QWidget(page)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        page->installEventFilter(this);
        setGeometry(page->rect());
        raise();
    }

    /// How much of the page shows through: 0 none, 1 all (the veil is then hidden).
    qreal shown = 1;

    void setShown(qreal value)
    {
        // A spring may run past its end, so the value is bounded before it becomes an alpha: 0.25
        // shown paints black at 0.75.
        shown = qBound(0.0, value, 1.0);
        setVisible(shown < 1);
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The event is only observed; the page still handles its own resize.
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QColor black(Qt::black);
        black.setAlphaF(float(1 - shown));
        QPainter(this).fillRect(rect(), black);
    }
};

/// One capsule per page: the current one long and white, passed ones dimmer, coming ones dimmest. The long one
/// moves to a new page, and each dot's fill to its new strength, along their own spring, whether or not motion is
/// reduced.
class OnboardingView::ProgressDots : public QWidget
{
public:
    ProgressDots() : m_position(new KorvexTransition(spring(), 0, this))
    {
        // Eight for each dot, 16 more for the long one and gaps of 8 between them: four pages
        // would need 32 + 16 + 24 = 72.
        setFixedSize(totalScreens * 8 + 16 + (totalScreens - 1) * 8, 8);
        connect(m_position, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
        for (int index = 0; index < totalScreens; ++index) {
            // The fills start at their values for page 0, matching the position's start, so the
            // first page shows without a motion.
            m_fills.append(new KorvexTransition(spring(), fillFor(index, 0), this));
            connect(m_fills.last(), &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
        }
    }

    void setCurrent(int index)
    {
        // The position is counted in page indexes and takes fractions on the way, from which
        // dotWidth() gets each width.
        m_position->setTarget(index);
        for (int dot = 0; dot < totalScreens; ++dot)
            m_fills[dot]->setTarget(fillFor(dot, index));
        update();
    }

    /// How wide a dot is drawn now: 24 for the current page, 8 for the others, between them as the spring moves.
    qreal dotWidth(int index) const
    {
        // Nearness falls from 1 at the dot to 0 one page away. At position 0.25 dot 0 is 8 + 16 *
        // 0.75 = 20 wide and dot 1 is 12, together 32 as at rest, so the dots after them stand
        // still.
        const qreal nearness = std::max(0.0, 1 - std::abs(m_position->value() - index));
        return 8 + 16 * nearness;
    }

    /// How strong a dot's white is drawn now: 1 for the current page, 0.6 for passed ones, 0.3 for coming ones.
    qreal dotOpacity(int index) const { return std::clamp(m_fills[index]->value(), 0.0, 1.0); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        qreal x = 0;
        for (int index = 0; index < totalScreens; ++index) {
            const qreal width = dotWidth(index);
            painter.setBrush(QColor(255, 255, 255, qRound(dotOpacity(index) * 255)));
            painter.drawRoundedRect(QRectF(x, 0, width, 8), 4, 4);
            // Each dot starts where the one before it ends, so the current widths alone decide the
            // places.
            x += width + 8;
        }
    }

private:
    static KorvexAnimation spring() { return KorvexAnimation::spring(0.35, 0.7); }

    // With page 2 current, dots 0 and 1 get 0.6, dot 2 gets 1 and dot 3 gets 0.3.
    static qreal fillFor(int index, int current) { return index == current ? 1.0 : index < current ? 0.6 : 0.3; }

    KorvexTransition *m_position;
    QList<KorvexTransition *> m_fills;
};

OnboardingView::OnboardingView(OnboardingOptions options, std::function<void()> onComplete,
                               std::function<void()> onSkip, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
    , m_onComplete(std::move(onComplete))
    , m_onSkip(std::move(onSkip))
    , m_timeline(new OnboardingTimeline(options.manualTime, this))
    , m_pageArea(new QWidget)
    , m_dots(new ProgressDots)
    , m_back(new QToolButton)
    , m_next(new QPushButton(tr("Next")))
    , m_skip(new QPushButton(tr("Skip")))
    , m_pageMotion(new KorvexTransition(SettingsMotion::pageSpring(options.reduceMotion), 1, this))
    , m_skipReveal(new KorvexTransition(KorvexAnimation::spring(0.3, 1.0), 0, this))
{
    // The slot uses the veil and the spacers, which do not exist yet. The transition rests at 1
    // until showScreen() moves it, after making them.
    connect(m_pageMotion, &KorvexTransition::valueChanged, this, &OnboardingView::showPageMotion);
    // Always dark, whatever the application's appearance.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);
    // The arrow keys reach keyPressEvent() only while the pager can hold the focus, which
    // showEvent() takes.
    setFocusPolicy(Qt::StrongFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(24, 16, 24, 0);
    top->addStretch();
    m_skip->setFlat(true);
    m_skip->setAccessibleName(tr("Skip"));
    m_skip->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background: transparent; }"));
    top->addWidget(m_skip);
    layout->addLayout(top);
    // Left empty here; showScreen() fills it and casts the area's layout back to this type, so the
    // two must agree.
    auto *pageRow = new QHBoxLayout(m_pageArea);
    pageRow->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pageArea, 1);

    auto *controls = new QVBoxLayout;
    controls->setSpacing(16);
    controls->addWidget(m_dots, 0, Qt::AlignHCenter);
    auto *navigation = new QHBoxLayout;
    navigation->setContentsMargins(24, 0, 24, 0);
    navigation->setSpacing(16);
    m_back->setIcon(symbolIcon(QStringLiteral("chevron.left"), KorvexTextStyle::headline, Qt::white,
                               devicePixelRatioF()));
    m_back->setFont(korvexFont(KorvexTextStyle::headline, QFont::DemiBold));
    m_back->setAccessibleName(tr("Back"));
    m_back->setFixedSize(44, 44);
    m_back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 22px; "
                                         "background: rgba(255, 255, 255, 26); color: white; }"));
    navigation->addWidget(m_back);
    navigation->addStretch();
    m_next->setAccessibleName(tr("Next"));
    m_next->setIcon(symbolIcon(QStringLiteral("chevron.right"), KorvexTextStyle::subheadline, Qt::black,
                               devicePixelRatioF()));
    // Reversing the direction puts the chevron after the word instead of before it.
    m_next->setLayoutDirection(Qt::RightToLeft);
    m_next->setFixedHeight(44);
    m_next->setFont(korvexFont(KorvexTextStyle::headline, QFont::Medium));
    m_next->setStyleSheet(QStringLiteral("QPushButton { color: black; background: white; border: none; "
                                         "border-radius: 22px; padding: 0 24px; }"));
    navigation->addWidget(m_next);
    controls->addLayout(navigation);
    layout->addLayout(controls);

    // The pager keeps the keyboard focus: its buttons are for the pointer.
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(m_back), static_cast<QAbstractButton *>(m_next),
                                    static_cast<QAbstractButton *>(m_skip)})
        button->setFocusPolicy(Qt::NoFocus);
    connect(m_back, &QToolButton::clicked, this, &OnboardingView::goToPreviousScreen);
    connect(m_next, &QPushButton::clicked, this, &OnboardingView::goToNextScreen);
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (m_onSkip)
            m_onSkip();
    });
    // Made invisible by opacity rather than hidden, so the button holds its place in the top row
    // until it fades in.
    auto *skipOpacity = new QGraphicsOpacityEffect(m_skip);
    skipOpacity->setOpacity(0);
    m_skip->setGraphicsEffect(skipOpacity);
    // With the effect as context, the connection ends when the effect is deleted. The local
    // variable hides the method of the same name, hence the explicit this->.
    connect(m_skipReveal, &KorvexTransition::valueChanged, skipOpacity,
            [this, skipOpacity] { skipOpacity->setOpacity(this->skipOpacity()); });
    // Comes last because it uses the dots, the buttons and the page row set up above. Direction 0
    // puts the first page in place without a slide or fade.
    showScreen(0, 0);
}

bool OnboardingView::reduceMotionWanted(const UserDefaults &defaults)
{
    return SettingsMotion::reduceMotionWanted(defaults);
}

OnboardingPage *OnboardingView::makePage(int index)
{
    // The page is returned without a parent; adding it to the row in showScreen() gives it one.
    // Index 0 falls to the default case.
    switch (index) {
    case 1:
        return new OnboardingFolivoScreen(m_options);
    case 2:
        return new OnboardingMarkdownScreen(m_options);
    case 3:
        return new OnboardingGetStartedScreen(m_options, [this] {
            if (m_onComplete)
                m_onComplete();
        });
    default:
        return new OnboardingWelcomeScreen(m_options);
    }
}

// Direction is 1 for going on, -1 for going back and 0 for no transition. The order matters: the
// old page is pictured before it is hidden, and the new page, veil and spacers exist before the
// motion is touched.
void OnboardingView::showScreen(int index, int direction)
{
    m_currentScreen = index;
    // Reduced motion clears only the stored direction, which pageOffset() multiplies by, so
    // nothing slides. The parameter keeps its value, so the cross-fade below still runs.
    m_direction = m_options.reduceMotion ? 0 : direction;
    // A page is made anew for each visit, so its entrance plays again; the old one leaves as a picture, fading
    // out while it slides away from the side the new page comes from.
    if (m_page) {
        if (direction != 0) {
            // The sign is opposite to the new page's: going on, the picture leaves 40 to the left
            // while the new page comes from 40 to the right.
            const Exit exit = Exit::shifted(QPointF(-m_direction * pageSideMargin, 0));
            m_leavingPage = LeavingPicture::play(m_page, exit, m_pageMotion->animation());
        }
        m_page->hide();
        // Deletion waits for the event loop, so the old page is hidden first to be out of sight at
        // once.
        m_page->deleteLater();
    }
    m_page = makePage(index);
    m_veil = new PageVeil(m_page);
    m_page->setMaximumWidth(widestPage);
    auto *row = static_cast<QHBoxLayout *>(m_pageArea->layout());
    // takeAt() hands the item over to be deleted; the widget in an item is not deleted with it.
    // The old spacers go here, so both pointers must be renewed before showPageMotion() next uses
    // them.
    while (QLayoutItem *item = row->takeAt(0))
        delete item;
    m_leadingSpace = new QSpacerItem(pageSideMargin, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_trailingSpace = new QSpacerItem(pageSideMargin, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addItem(m_leadingSpace);
    row->addStretch();
    // The large stretch lets the page take the width first, up to its maximum of 700; what it
    // cannot use goes to the empty stretches on either side.
    row->addWidget(m_page, 100);
    row->addStretch();
    row->addItem(m_trailingSpace);
    m_page->appear();
    if (direction == 0) {
        m_pageMotion->jumpTo(1);
    } else {
        // Going back to 0 first restarts the motion from its beginning, even when the previous
        // change of page was still under way.
        m_pageMotion->jumpTo(0);
        m_pageMotion->setTarget(1);
    }
    // Applied directly as well, so the new spacers and veil are right from the start without
    // waiting for a change of value.
    showPageMotion();
    if (m_leavingPage)
        m_leavingPage->raise();

    m_dots->setCurrent(index);
    // The back button keeps its place on the first page.
    auto *backOpacity = new QGraphicsOpacityEffect(m_back);
    backOpacity->setOpacity(index == 0 ? 0 : 1);
    // Installing an effect deletes the one before it, so a new one for each page does not pile up.
    // Opacity does not stop clicks, hence the disabling on page 0.
    m_back->setGraphicsEffect(backOpacity);
    m_back->setEnabled(index > 0);
    // Without the next button on the last page the row keeps its height, as the back button is 44
    // high too.
    m_next->setVisible(index < totalScreens - 1);
}

void OnboardingView::goToNextScreen()
{
    // On the last page this does nothing; leaving the onboarding goes through the callbacks
    // instead.
    if (m_currentScreen < totalScreens - 1)
        showScreen(m_currentScreen + 1, 1);
}

void OnboardingView::goToPreviousScreen()
{
    if (m_currentScreen > 0)
        showScreen(m_currentScreen - 1, -1);
}

void OnboardingView::showPageMotion()
{
    const qreal shown = qBound(0.0, m_pageMotion->value(), 1.0);
    // The page slides within its side margins: a spring passing its end stops at the far margin.
    const int offset = pageOffset();
    // What one spacer gains the other loses: at offset 30 they are 70 and 10, still 80 together,
    // so the page moves without changing its width.
    m_leadingSpace->changeSize(pageSideMargin + offset, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_trailingSpace->changeSize(pageSideMargin - offset, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // A changed spacer takes effect only once its layout is invalidated.
    m_pageArea->layout()->invalidate();
    // At rest the veil is lifted entirely, whatever the transition's last value was.
    m_veil->setShown(m_pageMotion->isRunning() ? shown : 1);
}

qreal OnboardingView::dotWidth(int index) const
{
    return m_dots->dotWidth(index);
}

qreal OnboardingView::dotOpacity(int index) const
{
    return m_dots->dotOpacity(index);
}

qreal OnboardingView::pageOpacity() const
{
    return m_veil->shown;
}

LeavingPicture *OnboardingView::leavingPage() const
{
    return m_leavingPage;
}

const KorvexAnimation &OnboardingView::pageAnimation() const
{
    return m_pageMotion->animation();
}

qreal OnboardingView::skipOpacity() const
{
    return qBound(0.0, m_skipReveal->value(), 1.0);
}

const KorvexAnimation &OnboardingView::skipAnimation() const
{
    return m_skipReveal->animation();
}

int OnboardingView::pageOffset() const
{
    // The part of the way still to go: forward at 0.25 it is 0.75, giving an offset of 30 to the
    // right. A spring at 1.1 gives -4, just past the resting place. Going back, the signs turn
    // round and the page starts at -40.
    const qreal left = 1 - m_pageMotion->value();
    return qBound(-pageSideMargin, qRound(left * pageSideMargin * m_direction), pageSideMargin);
}

bool OnboardingView::isPageMoving() const
{
    return m_pageMotion->isRunning();
}

void OnboardingView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        goToPreviousScreen();
        // Accepted even when there is no page to go to, so an arrow key at either end does not
        // pass on to the parent.
        event->accept();
        return;
    case Qt::Key_Right:
        goToNextScreen();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void OnboardingView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    // The show event can come again, for instance after hiding. The focus is then taken anew, but
    // the skip button's reveal starts only once.
    if (m_revealStarted)
        return;
    m_revealStarted = true;
    if (m_options.reduceMotion) {
        setSkipVisible(true);
        return;
    }
    m_timeline->schedule(skipRevealDelay, [this] { setSkipVisible(true); });
}

void OnboardingView::setSkipVisible(bool visible)
{
    // Records the state aimed at, while skipOpacity() follows the spring and so tells what is
    // drawn on the way there.
    m_skipVisible = visible;
    if (m_options.reduceMotion)
        m_skipReveal->jumpTo(visible ? 1 : 0);
    else
        m_skipReveal->setTarget(visible ? 1 : 0);
}
