#pragma once

#include "app/editor/WordCountBadgeText.h"

#include <QAbstractButton>

class QGraphicsDropShadowEffect;
class UserDefaults;

/// The floating badge over the editor's bottom trailing corner: the document's words, characters or pages,
/// with the selection's share when text is selected. A click switches to the next measure; the measure is
/// kept in the user defaults, so every editor shows the same one.
class WordCountOverlayView : public QAbstractButton
{
    Q_OBJECT

public:
    /// The user default holding the measure shown: "words", "characters" or "pages".
    static inline const QString displayModeKey = QStringLiteral("wordCountDisplayMode");

    /// Reads and writes the measure in the given defaults, which must outlive the view.
    explicit WordCountOverlayView(UserDefaults &defaults, QWidget *parent = nullptr);

    const WordCounts &counts() const { return m_counts; }
    /// Sets the counts shown; the badge is redrawn only when its text changes.
    void setCounts(const WordCounts &counts);
    /// The stored measure as it is, "words" when none is stored.
    QString displayMode() const;
    /// The strength of the badge's shadow: stronger over a dark palette.
    qreal shadowOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    void showNextMeasure();
    void updateText();
    void updateShadow();
    QRect capsuleRect() const;

    UserDefaults &m_defaults;
    WordCounts m_counts;
    QGraphicsDropShadowEffect *m_shadow;
};
