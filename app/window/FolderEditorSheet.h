#pragma once

#include "Models/FolderColor.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>

class Folder;
class FolderService;
class QLabel;
class QLineEdit;
class QPushButton;

/// The sheet in which the user names a folder and picks its colour, to create a folder ("New Folder",
/// optionally inside a parent) or to change one ("Edit Folder"). Nothing is written until "Create" or
/// "Save", which goes through the folder service and closes the sheet; "Cancel" discards the edits.
class FolderEditorSheet : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(FolderColor selectedColor READ selectedColor WRITE setSelectedColor NOTIFY selectedColorChanged)

public:
    static constexpr int sheetWidth = 440;
    static constexpr int sheetHeight = 580;

    /// Edits the folder, or creates one under parentFolderId (null: at the top level) when folder is null.
    FolderEditorSheet(FolderService &folders, Folder *folder, const QUuid &parentFolderId, QWidget *parent = nullptr);

    /// The name without the spaces and tabs at its ends (line breaks are kept).
    static QString trimmedName(const QString &name);

    FolderColor selectedColor() const { return m_selectedColor; }
    void setSelectedColor(FolderColor color);
    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    /// Creates or updates the folder with the trimmed name and the colour, then closes the sheet; nothing
    /// is saved while the trimmed name is empty.
    void save();

Q_SIGNALS:
    void selectedColorChanged(FolderColor color);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeNameCard();
    QWidget *makeColorCard();
    QWidget *makeButtons();
    void updateLook();

    FolderService &m_folders;
    QPointer<Folder> m_folder;
    QUuid m_parentFolderId;
    FolderColor m_selectedColor;
    QLabel *m_icon = nullptr;
    QLineEdit *m_nameField = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QList<QWidget *> m_swatches;
};
