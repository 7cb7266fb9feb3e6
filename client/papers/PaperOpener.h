#pragma once

// Opening a stored package from a material list: the paper window of the item's column,
// a new attempt, unpacked into the window's own folder and shown modeless.

#include "client/papermodel/CswType.h"
#include "platform/win/Messages.h"

#include <QString>

class QWidget;
class TFrmPreviewBase;

// What a list hands the paper window when it opens a stored package as a new attempt.
struct PaperOpenRequest {
    QString fileName; // the package, relative to the program folder, as the tables store it
    int columnType = 0; // picks the window kind
    TCswType ct = ctFirst; // as the list reads it from the name; the window reads it again
    QString publishDate; // the row's download date as text
    QString fileId;
    QWidget *parent = nullptr;
    win::Handle callFormHandle = 0; // receives WM_REFRESHSHOW after a saved attempt
};

// The shown window, or nullptr. A missing, damaged or unreadable package shows
// "没有找到对应课件" and opens nothing, so the caller marks nothing as opened; a column
// without a show kind opens nothing either (logged).
TFrmPreviewBase *OpenPaperItem(const PaperOpenRequest &request);
