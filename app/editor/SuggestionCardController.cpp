/*
 * Keeps one suggestion card on screen at a time. Hovering a mark stores it and opens its card;
 * leaving it starts a single-shot timer whose handler closes the card unless the pointer is then
 * over it. Accept and Decline are passed on with the mark and do not close the card here.
 */
#include "app/editor/SuggestionCardController.h"

#include "Components/DesktopCompositing.h"

#include <QCursor>

SuggestionCardController::SuggestionCardController(QWidget *host)
    : QObject(host)
    , m_host(host)
    , m_pointer([] { return QCursor::pos(); })
{
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(closeDelay);
    connect(&m_closeTimer, &QTimer::timeout, this, &SuggestionCardController::closeUnlessPointerInCard);
}

void SuggestionCardController::hoverMark(const SuggestionMarkHit &mark, const QRect &globalMarkRect)
{
    m_closeTimer.stop();
    if (m_hovered && m_hovered->suggestion.id == mark.suggestion.id)
        return;
    m_hovered = mark;
    open(globalMarkRect);
}

void SuggestionCardController::scheduleClose()
{
    m_closeTimer.stop();
    if (!m_card || !m_card->isVisible())
        return;
    m_closeTimer.start();
}

// The card's own dismiss signal also lands here, so the card is deleted later, not while it is
// still emitting. Clearing the mark lets the same suggestion open again on the next hover.
void SuggestionCardController::close()
{
    m_closeTimer.stop();
    if (!m_hovered)
        return;
    m_hovered.reset();
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    setShown(false);
}

void SuggestionCardController::open(const QRect &globalMarkRect)
{
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    // The connections capture this copy, so their signals do not depend on m_hovered, which
    // close() clears.
    const SuggestionMarkHit mark = *m_hovered;
    m_card = new SuggestionOverlayView(mark.suggestion, m_host);
    m_card->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_card->setAttribute(Qt::WA_ShowWithoutActivating);
    // Clear corners only where the desktop composites; elsewhere the card is opaque and cut by a mask.
    m_card->setAttribute(Qt::WA_TranslucentBackground, DesktopCompositing::isActive());
    connect(m_card, &SuggestionOverlayView::acceptRequested, this, [this, mark] { Q_EMIT acceptRequested(mark); });
    connect(m_card, &SuggestionOverlayView::declineRequested, this, [this, mark] { Q_EMIT declineRequested(mark); });
    connect(m_card, &SuggestionOverlayView::dismissRequested, this, &SuggestionCardController::close);
    // Centring needs the final width, so the size is settled first.
    m_card->adjustSize();
    // Below the mark, centred on it, as a popover opens.
    m_card->move(globalMarkRect.center().x() - m_card->width() / 2, globalMarkRect.bottom() + 1);
    m_card->show();
    setShown(true);
}

void SuggestionCardController::closeUnlessPointerInCard()
{
    if (!m_card || !m_card->isVisible())
        return;
    if (!m_card->frameGeometry().contains(m_pointer()))
        close();
}

// Replacing one card with another stays silent, because the state is already true.
void SuggestionCardController::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged(shown);
}
