/*
 * Installs the material flow. Items from the lists open through OpenPaperItem. The tile-form
 * factory gains the three material lists and the reading page, and passes every other tile to
 * whatever factory was set earlier. The platform page form becomes a class notice form with its
 * url and caption filled in.
 */
#include "client/shell/MaterialFlow.h"

#include "client/browse/ClassNotice.h"
#include "client/browse/MyKejian.h"
#include "client/browse/PaperOpenerSeam.h"
#include "client/browse/RecommandReading.h"
#include "client/papers/PaperOpener.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/shell/MainFormSeams.h"

void installMaterialFlow()
{
    // Items open in the paper window of their column, as a new attempt.
    paperOpener() = [](const PaperOpenRequest &r) -> QWidget * { return OpenPaperItem(r); };
    MainFormSeams &seams = mainFormSeams();
    // The earlier factory is captured by value, so whichever flow is installed last wraps the
    // other, and both sets of tiles keep working.
    auto previous = seams.createTileForm;
    seams.createTileForm = [previous](int tile, QWidget *owner) -> std::unique_ptr<QDialog> {
        switch (tile) {
        case 1:
            return std::make_unique<TfrmMyKejian>(STHomework);
        case 2:
            return std::make_unique<TfrmMyKejian>(STPaper);
        case 3:
            return std::make_unique<TfrmMyKejian>(STKejian);
        case 6:
            return std::make_unique<TfrmRecommandReading>(owner);
        default:
            // Any tile not handled above goes to the earlier factory; with none set, the result is
            // nullptr and there is no form.
            return previous ? previous(tile, owner) : nullptr;
        }
    };
    // Unlike the tile factory, this replaces any earlier page form outright.
    seams.createWebPageForm
        = [](QWidget *owner, const QString &url, const QString &caption) -> std::unique_ptr<QDialog> {
        auto form = std::make_unique<TfrmClassNotice>(owner);
        form->UrlWeb = url;
        form->FrmCaption = caption;
        return form;
    };
}
