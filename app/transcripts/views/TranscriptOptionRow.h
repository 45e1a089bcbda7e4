#pragma once

#include "Models/TranscriptProcessingOption.h"

#include <QPushButton>

class QLabel;

/// One processing option of the options sheet, a checkable row: the option's symbol on a tinted circle (stronger
/// when chosen), its title above its description, and a mark at the end (a filled check when chosen, an empty
/// ring otherwise). Its accessible name is the option's title.
class TranscriptOptionRow : public QPushButton
{
    Q_OBJECT

public:
    explicit TranscriptOptionRow(TranscriptProcessingOption option, QWidget *parent = nullptr);

    TranscriptProcessingOption option() const { return m_option; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    /// A plain row: no button face, chosen or not; an outline only while focus came from the keyboard.
    void paintEvent(QPaintEvent *event) override;

private:
    /// Draws the circle and the mark for the chosen state and the palette.
    void refresh();

    TranscriptProcessingOption m_option;
    QLabel *m_symbol;
    QLabel *m_mark;
};
