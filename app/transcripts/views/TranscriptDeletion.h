#pragma once

#include <QString>

#include <functional>

class Document;
class QMessageBox;
class QWidget;

/// Deleting a document's transcript from the record button's menu or the transcript options.
namespace TranscriptDeletion {
/// A warning box over the parent, deleted when closed, asking the question with "Delete" and "Cancel";
/// confirmed() runs, while the parent lives, when "Delete" was clicked. The caller shows it.
QMessageBox *confirmation(QWidget *parent, const QString &question, std::function<void()> confirmed);
/// Removes the document's transcript from the storage and from the document.
void remove(Document &document);
} // namespace TranscriptDeletion
