#pragma once

#include "Models/TextRange.h"
#include "app/suggestions/SuggestionOverlayView.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

/// A suggestion's mark found in the text: the suggestion and the passage the mark covers, as it stood then.
struct SuggestionMarkHit
{
    Suggestion suggestion;
    TextRange range;
    QString text;
};

/// Shows the card of the writing suggestion whose mark the pointer rests on, just below the mark, and closes
/// it a short delay after the pointer has left the mark, unless the pointer is then inside the card. The card
/// lives in a frameless tool window that takes no focus, so the text keeps the keyboard.
class SuggestionCardController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)

public:
    /// How long the card stays after the pointer left its mark.
    static constexpr std::chrono::milliseconds closeDelay{150};

    /// The cards are windows of the host, so that they go with it.
    explicit SuggestionCardController(QWidget *host);

    /// The pointer rests on a mark whose bounding rectangle, in global coordinates, is given. The card of
    /// the same suggestion stays as it is (a pending close is cancelled); another suggestion's card replaces
    /// it at once.
    void hoverMark(const SuggestionMarkHit &mark, const QRect &globalMarkRect);
    /// The pointer is on no mark: closes the shown card after the delay unless the pointer is then inside it.
    void scheduleClose();
    /// Closes the card at once.
    void close();

    /// Whether a card is on screen.
    bool isShown() const { return m_shown; }
    /// The mark whose card was opened last; none once the card is closed.
    const std::optional<SuggestionMarkHit> &hoveredMark() const { return m_hovered; }
    SuggestionOverlayView *card() const { return m_card; }
    bool isClosePending() const { return m_closeTimer.isActive(); }

    /// Replaces the close delay (tests use a short one).
    void setCloseDelay(std::chrono::milliseconds delay) { m_closeTimer.setInterval(delay); }
    /// Replaces where the pointer is taken to be, in global coordinates (the cursor position by default).
    void setPointerLocator(std::function<QPoint()> locator) { m_pointer = std::move(locator); }

Q_SIGNALS:
    void shownChanged(bool shown);
    /// The card's Accept was pressed for the mark.
    void acceptRequested(const SuggestionMarkHit &mark);
    /// The card's Decline was pressed for the mark.
    void declineRequested(const SuggestionMarkHit &mark);

private:
    void open(const QRect &globalMarkRect);
    void closeUnlessPointerInCard();
    void setShown(bool shown);

    QWidget *m_host;
    std::optional<SuggestionMarkHit> m_hovered;
    QPointer<SuggestionOverlayView> m_card;
    QTimer m_closeTimer;
    std::function<QPoint()> m_pointer;
    bool m_shown = false;
};
