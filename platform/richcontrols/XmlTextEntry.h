#pragma once

// What a student types into an entry is stored and sent as XML text. An entry given to
// keepXmlText never holds a character XML 1.0 cannot carry (base::isXmlText): they are left
// out as they come in, typed, pasted, dropped, committed by an input method or set by the
// program, from the moment it is given; everything else stays where it was put.

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

namespace rc {

// The line edit's validator does it (any validator it had is replaced); the undo history is
// dropped when something was left out.
void keepXmlText(QLineEdit *edit);
// The edit's document does it: what is left out goes in the same undo step as the edit that
// brought it (typing, pasting, dropping, an input method's commit; a plain insert by the
// program makes no step of its own to join). A document set on the edit later is not watched.
void keepXmlText(QPlainTextEdit *edit);
void keepXmlText(QTextEdit *edit);

} // namespace rc
