#pragma once

#include "client/data/Global.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWidget;

// Where the main window meets parts of the client that are built elsewhere: the start-up
// update steps, the cycle threads, the sign-in dialog, the forms behind the tiles and the
// count of unopened items. Each has a default that does nothing, so the window runs on its
// own; the program and the tests put the real pieces in.

// Counts the unopened items of one kind in [from, to).
class IUnCompleteCounter {
public:
    virtual ~IUnCompleteCounter() = default;
    // nullopt when the count could not be taken; *error then says why.
    virtual std::optional<int> count(TSynType kind, const QDateTime &from, const QDateTime &to, QString *error) = 0;
};

// The form opened for the to-do summary through the tile-form factory.
constexpr int kUncompleteTaskForm = 100;

struct MainFormSeams {
    // The start-up update steps, run while the main window is built (first instance only).
    std::function<void()> startupUpdate;
    // Starts a cycle thread with the main window's timer; the thread switches the timer off
    // while it runs and on again at its end.
    std::function<void(QTimer *timer)> startDownloadCycle;
    std::function<void(QTimer *timer)> startUploadCycle;
    // The sign-in dialog, created without owner and shown modally by the main window.
    std::function<std::unique_ptr<QDialog>()> createLoginDialog;
    // The form of a tile (1..9) or kUncompleteTaskForm; nullptr when there is none.
    std::function<std::unique_ptr<QDialog>(int tile, QWidget *owner)> createTileForm;
    // The platform page form: opens url under the band text caption.
    std::function<std::unique_ptr<QDialog>(QWidget *owner, const QString &url, const QString &caption)>
        createWebPageForm;
    // Unopened items per kind for the badges; nullptr counts nothing.
    std::shared_ptr<IUnCompleteCounter> unCompleteCounter;
};

// The process-wide seams; set them before the main window is built.
MainFormSeams &mainFormSeams();
// Back to the defaults; tests.
void resetMainFormSeams();
