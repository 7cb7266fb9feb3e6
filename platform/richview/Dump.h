#pragma once

// A compact, stable text form of a document's item list for golden tests.
//
// One line per item:
//   <n> <kind> s<style> <P|L|->p<para> tag=<tag> name=<name> '<text>'[ <extra>]
// kind: text, tab, picture, control, break, table. P: starts a paragraph, L: starts a line
// in its paragraph, -: continues. Text is quoted with \\, \', \n, \r, \t escaped.
// extra: picture "<w>x<h>" plus " float=left|right" and " transparent" when set;
// control "<w>x<h> <class name> '<objectName>'"; break "<width>px #rrggbb solid|dotted|dashed";
// tab " t<text style>"; table "<rows>x<cols>" followed by one block per cell: a line "  [r,c]" and the cell's own
// dump indented by four blanks. vAlign is shown as " mid", " top", " bottom" for non-baseline
// pictures and controls. Lines end with "\n".

#include "platform/richview/Document.h"

#include <QString>

namespace rv {

QString dumpItems(const Document &doc);
QString dumpItem(const Document &doc, int i); // one line without the newline

} // namespace rv
