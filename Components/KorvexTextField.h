#pragma once

#include <QWidget>

class KorvexTransition;
class QLineEdit;

/// The application's single-line text input: the text on a faint rounded field
/// whose border grows from 1 to 1.5 and darkens while the input has the
/// keyboard focus, easing there on a spring that never overshoots. A secure
/// field masks its characters; a plain one never corrects what is typed.
class KorvexTextField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isFocused READ isFocused NOTIFY isFocusedChanged)

public:
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 12;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal borderWidthAtRest = 1.0;
    static constexpr qreal focusedBorderWidth = 1.5;

    /// textContentType is a hint of what the text is ("emailAddress", "password",
    /// ...); it is kept for the caller and not applied to the input.
    KorvexTextField(const QString &placeholder, bool isSecure, const QString &textContentType = {},
                    QWidget *parent = nullptr);

    QString placeholder() const;
    bool isSecure() const { return m_isSecure; }
    QString textContentType() const { return m_textContentType; }
    QString text() const;
    void setText(const QString &text);
    /// True while the input has the keyboard focus.
    bool isFocused() const { return m_isFocused; }
    /// The border's width and colour as far as the focus change has animated.
    qreal borderWidth() const;
    QColor borderColor() const;
    /// The colour of the field's fill.
    QColor fillColor() const;
    /// The input inside the field.
    QLineEdit *input() const { return m_input; }

Q_SIGNALS:
    /// The text changed, by typing or by setText.
    void textChanged(const QString &text);
    /// The user changed the text.
    void textEdited(const QString &text);
    /// Return was pressed in the field.
    void returnPressed();
    void isFocusedChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setFocused(bool focused);

    QLineEdit *m_input;
    bool m_isSecure;
    QString m_textContentType;
    bool m_isFocused = false;
    KorvexTransition *m_focus;
};
