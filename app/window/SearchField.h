#pragma once

#include <QLineEdit>

/// The navigator's one-line search input. It tells apart each change of the typed text (textTyped), the end
/// of editing and Return (which submits). The bound query is written only when editing ends and on Return;
/// from outside, the query can only clear the field, and only while the user is not typing in it.
class SearchField : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

public:
    explicit SearchField(const QString &placeholder, QWidget *parent = nullptr);

    /// The bound query: the field's text as of the last end of editing or Return, or as set from outside.
    QString query() const { return m_query; }
    /// Sets the bound query. An empty query empties the field unless the user is typing in it; a non-empty
    /// one leaves the field's text alone.
    void setQuery(const QString &query);
    /// True from the focus entering the field to its leaving.
    bool isEditing() const { return m_isEditing; }

Q_SIGNALS:
    void queryChanged(const QString &query);
    /// The user changed the text; called with the whole text after each change.
    void textTyped(const QString &text);
    /// Return was pressed, after the query took the field's text. The field keeps the focus.
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void writeQuery(const QString &query);

    QString m_query;
    bool m_isEditing = false;
};
