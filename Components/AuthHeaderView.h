#pragma once

#include <QWidget>

class QLabel;

/// The head of the sign-in screens: the application icon over a large title.
class AuthHeaderView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int iconSize = 88;
    static constexpr int spacing = 20;

    /// The title is shown as given.
    explicit AuthHeaderView(const QString &title, QWidget *parent = nullptr);

    QString title() const;

private:
    QLabel *m_title;
};
