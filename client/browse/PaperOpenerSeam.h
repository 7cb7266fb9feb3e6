#pragma once

#include "client/papers/PaperOpener.h"

#include <functional>

class QWidget;

// Reads the package, creates the paper window of the column's kind, fills its fields and
// shows it modeless. Returns the window, or nullptr when nothing opened (a column without a
// window kind, a damaged package); the list marks an item opened only when a window shows.
using PaperOpener = std::function<QWidget *(const PaperOpenRequest &)>;

// The opener the lists use; the program sets it where it puts the paper window in.
PaperOpener &paperOpener();
