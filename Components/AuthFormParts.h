#pragma once

#include <QLabel>

#include <optional>

class KorvexStyledButton;
class QAbstractButton;

/// The error line of the sign-in forms: the caller's message, verbatim, in red
/// footnote text. It is there only while there is a message; a message that is
/// empty still keeps its place.
class AuthErrorLine : public QLabel
{
    Q_OBJECT

public:
    explicit AuthErrorLine(QWidget *parent = nullptr);

    std::optional<QString> message() const { return m_message; }
    void setMessage(const std::optional<QString> &message);

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateColor();

    std::optional<QString> m_message;
};

/// The height of the forms' action buttons.
constexpr int authActionHeight = 48;

/// A primary button whose label is the forms' primary action label: the text in
/// the headline style, semibold, on a full-width row 48 high, with the progress
/// indicator before it while the form is busy.
KorvexStyledButton *makePrimaryActionButton(const QString &text, QWidget *parent = nullptr);
/// A secondary button whose label is the text in medium weight on a full-width
/// row of the height.
KorvexStyledButton *makeSecondaryTextButton(const QString &text, int height, QWidget *parent = nullptr);
/// The footer row of the credentials forms: the prompt in the secondary colour,
/// then the link, a plain text button in medium weight, all in footnote text,
/// centred.
QWidget *makeAuthFooter(const QString &prompt, QAbstractButton *link);
/// The plain, borderless text button of a footer.
QAbstractButton *makeAuthLink(const QString &text);
