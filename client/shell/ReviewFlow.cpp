#include "client/shell/ReviewFlow.h"

#include "client/browse/ClassNotice.h"
#include "client/browse/MyKejian.h"
#include "client/browse/RecommandReading.h"
#include "client/review/Ability.h"
#include "client/review/ErrorRecord.h"
#include "client/review/Question.h"
#include "client/review/TestResult.h"
#include "client/review/UncompleteTask.h"
#include "client/shell/MainForm.h"
#include "client/shell/MainFormSeams.h"

// Wraps the tile-form factory with the review forms (tiles 4, 5, 7 and 8, and the to-do summary)
// and passes other tiles to the factory set before. It also wires two hooks: a new question starts
// an upload through the main window, and the to-do summary's targets map to the list and page
// forms.
void installReviewFlow()
{
    MainFormSeams &seams = mainFormSeams();
    // Captured by value, so the material flow's tiles keep working whether it was installed before
    // or after this one.
    auto previous = seams.createTileForm;
    seams.createTileForm = [previous](int tile, QWidget *owner) -> std::unique_ptr<QDialog> {
        switch (tile) {
        case 4:
            return std::make_unique<TfrmTestResult>(owner);
        case 5:
            return std::make_unique<TfrmErrorRecord>(owner);
        case 7:
            return std::make_unique<TfrmAbility>(owner);
        case 8:
            return std::make_unique<TfrmQuestion>(owner);
        case kUncompleteTaskForm:
            return std::make_unique<TfrmUncompleteTask>(owner);
        default:
            return previous ? previous(tile, owner) : nullptr;
        }
    };
    // A question to a teacher goes out at once, with the main window's upload timer.
    TfrmQuestion::uploadStarter() = [] {
        // When no main window is set, the request does nothing.
        if (frmMain)
            frmMain->tmrUploadDownLoadTimer();
    };
    // Targets 0 to 5 map to kejian, paper, homework, question, reading and class notice. The list
    // order here is the reverse of tiles 1 to 3, which run homework, paper, kejian.
    TfrmUncompleteTask::targetFactory() = [](int target, QWidget *owner) -> std::unique_ptr<QDialog> {
        switch (target) {
        case 0:
            return std::make_unique<TfrmMyKejian>(STKejian);
        case 1:
            return std::make_unique<TfrmMyKejian>(STPaper);
        case 2:
            return std::make_unique<TfrmMyKejian>(STHomework);
        case 3:
            return std::make_unique<TfrmQuestion>(owner);
        case 4:
            return std::make_unique<TfrmRecommandReading>(owner);
        case 5:
            return std::make_unique<TfrmClassNotice>(owner);
        // Any other target gives no form.
        default:
            return nullptr;
        }
    };
}
