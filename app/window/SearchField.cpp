/*
 * Keeps a committed query apart from the text being typed. Return, loss of focus and setQuery all
 * pass through writeQuery, which signals only a changed value.
 */
#include "app/window/SearchField.h"

#include <QKeyEvent>

SearchField::SearchField(const QString &placeholder, QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setClearButtonEnabled(false);
    connect(this, &QLineEdit::textEdited, this, &SearchField::textTyped);
}

void SearchField::setQuery(const QString &query)
{
    writeQuery(query);
    if (!m_isEditing && query.isEmpty() && !text().isEmpty())
        clear();
}

void SearchField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Handled here, so the field's own Return handling (ending the edit) does not run.
        writeQuery(text());
        Q_EMIT submitted();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SearchField::focusInEvent(QFocusEvent *event)
{
    m_isEditing = true;
    QLineEdit::focusInEvent(event);
}

void SearchField::focusOutEvent(QFocusEvent *event)
{
    // Cleared first, so that a slot of queryChanged may empty the field through setQuery.
    m_isEditing = false;
    writeQuery(text());
    QLineEdit::focusOutEvent(event);
}

void SearchField::writeQuery(const QString &query)
{
    if (query == m_query)
        return;
    // Stored before the signal, so a slot that sets the same query again stops at the comparison.
    m_query = query;
    Q_EMIT queryChanged(query);
}
