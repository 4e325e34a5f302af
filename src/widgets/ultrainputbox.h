#pragma once
// The input box of the pages: a caption, a prompt and one line of text to
// edit, shown modally on the main thread. The box opens wide enough to show
// the text it is given whole (up to most of the screen's width), so that a
// proposed name is read before it is kept or changed.
#include <QString>

class QWidget;

namespace UltraInputBox {

// Shows the box over Parent with Text to edit; on OK Text takes the edited
// line and the result is true, on Cancel Text stays as it was.
bool Ask(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Text);

}  // namespace UltraInputBox
