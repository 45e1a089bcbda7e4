#pragma once

#include "Equations/EquationOverlayView.h"
#include "Models/EquationAttachmentModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <optional>

class LaTeXRenderer;

/// Keeps one EquationOverlayView per display equation of the open document floating over the editor's text. The editor
/// hands it the equations of every parse (syncEquations), places the views where the equations' source lies, and hides
/// the views of the equations whose source is being edited (setVisibleEquations). The manager sets the views' sizes
/// (the models' content sizes) and nothing else of their frames. Main thread only.
class EquationAttachmentManager : public QObject
{
    Q_OBJECT

public:
    /// A manager whose views render through the renderer (the process's shared one when none is given).
    explicit EquationAttachmentManager(LaTeXRenderer *renderer = nullptr, QObject *parent = nullptr);

    /// The live views by equation id. A view is a child of the container of the sync that made it.
    const QHash<QUuid, QPointer<EquationOverlayView>> &equationViews() const { return m_equationViews; }
    /// The editor's text view, held weakly; the manager's operations do not read it.
    QWidget *textView() const { return m_textView; }
    void setTextView(QWidget *textView) { m_textView = textView; }

    /// Makes the view of the equation, sized to its content size at (0, 0), in the container and above every other
    /// child of it, and shows it. An id that has a view already gets a new one in its place.
    void addEquation(const EquationAttachmentModel &equation, QWidget *container);
    /// Takes the view of the id out of its container and drops it; nothing for an id without a view.
    void removeEquation(const QUuid &id);
    /// Shows the model in the view of its id and sizes the view to the model's content size, keeping its position;
    /// nothing for an id without a view.
    void updateEquationFrame(const EquationAttachmentModel &equation);
    /// Brings the views in line with the equations of the current text: first removes the views of ids that are gone,
    /// then in the equations' order updates the view of each known id and adds one for each new id. A view that shows
    /// the same source in the same size already is left as it is.
    void syncEquations(const QList<EquationAttachmentModel> &equations, QWidget *container);
    /// Hides the views whose id is in the set (the equations whose source the caret is in) and shows every other view;
    /// an empty set shows them all.
    void setVisibleEquations(const QSet<QUuid> &ids);
    /// The point size every view typesets at (the editor's body size at its zoom), for the views there are and
    /// those made later.
    void setBodyPointSize(qreal pointSize);

Q_SIGNALS:
    /// An equation was changed in its view.
    void equationChanged(const QUuid &id, const EquationAttachmentModel &equation);
    /// An equation's delete button was pressed.
    void equationDeleted(const QUuid &id);

private:
    QPointer<LaTeXRenderer> m_renderer;
    QHash<QUuid, QPointer<EquationOverlayView>> m_equationViews;
    QPointer<QWidget> m_textView;
    std::optional<qreal> m_bodyPointSize;
};
