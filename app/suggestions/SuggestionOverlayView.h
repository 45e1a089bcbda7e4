#pragma once

#include "app/suggestions/Suggestion.h"

#include <QColor>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

/// How the card shows one suggestion type: its name, a short glyph for its badge and its colour.
struct SuggestionTypeStyle
{
    QString name;
    QString glyph;
    QColor color;

    static SuggestionTypeStyle of(SuggestionType type);
};

/// How the card shows a confidence: a glyph, a word and a colour.
struct ConfidenceStyle
{
    QString glyph;
    QString text;
    QColor color;

    /// "High confidence" from 0.8, "Moderate" from 0.5, "Verify" below that or for a value that is no number.
    static ConfidenceStyle of(double confidence);
};

/// The card of one writing suggestion: its type, the passage, the replacement, the reason, a confidence
/// badge and sources where the suggestion has them, and Accept, Decline and a close control. It reports the
/// user's choice and changes no text itself. Shown as a window with a translucent background it draws its rounded
/// card on clear; as an opaque window (nothing composites the desktop, so clear would show black) it fills
/// itself and a mask cuts its corners.
class SuggestionOverlayView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool expanded READ isExpanded WRITE setExpanded NOTIFY expandedChanged)

public:
    /// The card's width, its 16-point inset included.
    static constexpr int cardWidth = 360;
    static constexpr int inset = 16;
    /// The most sources listed.
    static constexpr int shownSources = 3;

    explicit SuggestionOverlayView(const Suggestion &suggestion, QWidget *parent = nullptr);

    const Suggestion &suggestion() const { return m_suggestion; }
    /// Whether long texts are shown in full; starts false.
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    /// Whether a suggestion's texts are long enough to offer "Show more": a passage or a replacement of more
    /// than 80 characters, or a reason of more than 100 (user-perceived characters).
    static bool offersExpansion(const Suggestion &suggestion);
    /// The address a source row links to: only an absolute http or https URL with a host; any other source
    /// (a citation, a file: or relative address) is shown as plain text.
    static std::optional<QUrl> sourceLink(const QString &source);

Q_SIGNALS:
    void acceptRequested();
    void declineRequested();
    /// The close control: the card should go without a decision.
    void dismissRequested();
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeBody();
    QWidget *makeConfidenceBadge(double confidence);
    QWidget *makeSources(const QStringList &sources);
    QWidget *makeActions();
    QLabel *addClampedText(const QString &text, int collapsedLines);
    /// An opaque window whose corners a mask cuts.
    bool isCutByMask() const;
    void showClampedTexts();

    /// A text with a line limit while the card is collapsed.
    struct ClampedText
    {
        QLabel *label;
        QString text;
        int collapsedLines;
    };

    Suggestion m_suggestion;
    bool m_expanded = false;
    QList<ClampedText> m_clamped;
    QPushButton *m_expandButton = nullptr;
};
