#pragma once

#include "Images/ImageModelBinding.h"
#include "Images/ImageSizeEntry.h"

#include <QSize>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

/// The settings panel of one image block, shown by the host next to the block: its width and height with an
/// aspect-ratio lock (written when a field is submitted with Return), its corner radius (written on every step
/// of the slider) and its accessibility description (written on every edit). It keeps no copy of the model.
class ImageCustomizationView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(
        bool aspectRatioLocked READ isAspectRatioLocked WRITE setAspectRatioLocked NOTIFY aspectRatioLockedChanged)

public:
    /// The panel's fixed size.
    static constexpr QSize panelSize{280, 300};

    /// A panel with the ratio locked; the size fields are filled from the model when it is first shown.
    explicit ImageCustomizationView(ImageModelBinding model, QWidget *parent = nullptr);

    bool isAspectRatioLocked() const { return m_aspectRatioLocked; }
    void setAspectRatioLocked(bool locked);

    /// Submits the width field's text (what Return in the field does).
    void applyWidth();
    /// Submits the height field's text (what Return in the field does).
    void applyHeight();

Q_SIGNALS:
    /// The close button was pressed.
    void dismissRequested();
    void aspectRatioLockedChanged(bool locked);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QLayout *buildSizeSection();
    QLayout *buildCornerRadiusSection();
    QLayout *buildAltTextSection();
    void apply(ImageSizeEntry::Field field);
    void writeCornerRadius(int radius);
    void writeAltText(const QString &text);
    void updateLockButton();

    ImageModelBinding m_model;
    bool m_aspectRatioLocked = true;
    bool m_fieldsFilled = false;
    QToolButton *m_lockButton = nullptr;
    QLineEdit *m_widthField = nullptr;
    QLineEdit *m_heightField = nullptr;
    QLabel *m_cornerRadiusLabel = nullptr;
    QSlider *m_cornerRadiusSlider = nullptr;
    QLineEdit *m_altTextField = nullptr;
};
