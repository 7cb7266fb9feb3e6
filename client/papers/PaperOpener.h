#pragma once

// Opening a stored package from a material list: the paper window of the item's column,
// a new attempt, unpacked into the window's own folder and shown modeless.

#include "platform/win/Messages.h"

#include <QString>

class QWidget;
class TFrmPreviewBase;

struct TPaperItem {
    QString LocalFileName; // relative to the program folder, as the tables store it
    int ColumnType = 0;
    QString FtpDownDate; // the download date as text
    QString FileId;
};

// The shown window, or nullptr. A missing, damaged or unreadable package shows
// "没有找到对应课件" and opens nothing, so the caller marks nothing as opened; a column
// without a show kind opens nothing either (logged).
TFrmPreviewBase *OpenPaperItem(const TPaperItem &item, QWidget *parent, win::Handle callForm);
