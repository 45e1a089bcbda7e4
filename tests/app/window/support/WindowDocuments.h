#pragma once

#include "Models/Document.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/MainView.h"

#include "support/RunTask.h"

#include <QTest>

/// The text the window tests type into a new document, and its body.
inline const QString fieldNotesBody = QStringLiteral("# Field notes\nThe heron came back.");

/// Makes a document with the navigator's "New Document" and types a heading and a line into it as the user
/// would; the new document, or none when the window did not show it in its editor.
inline Document *typeANewDocument(MainView &main)
{
    main.navigator()->createDocument();
    Document *document = main.navigator()->selectedDocument();
    if (!document || !waitUntil([&] { return main.editor()->document() == document; }))
        return nullptr;
    FolivoTextView *text = main.editor()->findChild<MarkdownTextEditor *>()->textView();
    text->setFocus();
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("# Field notes"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("The heron came back."));
    return document;
}

/// Whether the document's every saved version reached the backend.
inline bool isUploaded(const Document &document)
{
    return document.cloudVersion() > 0 && document.cloudVersion() == document.localVersion();
}
