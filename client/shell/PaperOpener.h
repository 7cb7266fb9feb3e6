#pragma once

#include "client/papers/CswType.h"
#include "platform/win/Messages.h"

#include <QString>

#include <functional>

class QWidget;

// What a list hands the paper window when it opens a stored package as a new attempt.
struct PaperOpenRequest {
    QString fileName; // the package, relative to the program folder
    int columnType = 0; // picks the window kind
    TCswType ct = ctFirst;
    QString publishDate; // the row's download date as text
    QString fileId;
    QWidget *parent = nullptr;
    win::Handle callFormHandle = 0; // receives WM_REFRESHSHOW after a saved attempt
};

// Reads the package, creates the paper window of the column's kind, fills its fields and
// shows it modeless. Returns the window, or nullptr when nothing opened (a column without a
// window kind, a damaged package); the list marks an item opened only when a window shows.
using PaperOpener = std::function<QWidget *(const PaperOpenRequest &)>;

// The opener the lists use; the program sets it where it puts the paper window in.
PaperOpener &paperOpener();
