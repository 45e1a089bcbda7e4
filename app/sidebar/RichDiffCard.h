#pragma once

#include "Components/KorvexGlassPanel.h"
#include "Models/DocumentDiff.h"

#include <chrono>
#include <functional>

class QGraphicsDropShadowEffect;
class QLabel;
class QPushButton;
class QToolButton;

/// The card of one proposed edit waiting for the user: the document's title, how large the change is, the
/// agent's reason, on request the text before and after, and Reject and Apply. A press shrinks its button and
/// runs the action 0.15 s later, also when the card is gone by then; after either press neither button acts
/// again, unless the Apply is refused: then the card shows why and takes Reject again, and Apply while it can
/// succeed.
class RichDiffCard : public KorvexGlassPanel
{
    Q_OBJECT
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)

public:
    static constexpr std::chrono::milliseconds defaultActionDelay{150};
    static constexpr int collapsedWidth = 260;
    static constexpr int expandedWidth = 320;

    RichDiffCard(const DocumentDiff &diff, std::function<void()> onAccept, std::function<void()> onReject,
                 QWidget *parent = nullptr, std::chrono::milliseconds actionDelay = defaultActionDelay);

    const DocumentDiff &diff() const { return m_diff; }
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    bool acceptPressed() const { return m_acceptPressed; }
    bool rejectPressed() const { return m_rejectPressed; }
    /// Presses Apply or Reject as a click does.
    void pressAccept();
    void pressReject();
    /// The Apply was refused for the reason: the card says so and its buttons act again, Apply only when
    /// canApply.
    void showRefusal(const QString &reason, bool canApply);
    /// Why the last Apply was refused; empty when none was.
    QString refusal() const { return m_refusal; }
    /// Whether Apply can be pressed after a refusal, as learnt again since.
    void setApplyEnabled(bool enabled);

Q_SIGNALS:
    void isExpandedChanged();
    /// The pointer came onto the card: the moment to learn again whether a refused Apply can succeed.
    void entered();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeSection(const QString &label, const QColor &color, const QString &text, bool before);
    QWidget *makeActions();
    void press(QPushButton *button, const std::function<void()> &action);
    void showExpansion();
    void showHover(bool hovered);

    DocumentDiff m_diff;
    std::function<void()> m_onAccept;
    std::function<void()> m_onReject;
    std::chrono::milliseconds m_actionDelay;
    bool m_isExpanded = false;
    bool m_acceptPressed = false;
    bool m_rejectPressed = false;
    QString m_refusal;
    QLabel *m_explanation = nullptr;
    QLabel *m_refusalLabel = nullptr;
    QWidget *m_sections = nullptr;
    QToolButton *m_toggle = nullptr;
    QPushButton *m_reject = nullptr;
    QPushButton *m_accept = nullptr;
    QGraphicsDropShadowEffect *m_shadow;
};
