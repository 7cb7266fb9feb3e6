/*
 * Opens a stored package as a new attempt. It resolves the file under the program folder, picks
 * the window kind from the column, loads the package into a new window's memory, and shows the
 * window only if the package unpacks and its XML is not malformed. Failures either show the "not
 * found" box or log to error.log and return null.
 */
#include "client/papers/PaperOpener.h"

#include "client/data/Common.h"
#include "client/data/Global.h"
#include "client/papermodel/PaperXml.h"
#include "client/papers/Factory.h"
#include "client/papers/PreviewBaseFrm.h"
#include "platform/base/ProgramDir.h"

#include <QFile>
#include <QFileInfo>

namespace {

TFrmPreviewBase *notFound(win::Handle owner)
{
    // The box shows with the caller's handle as its owner, and the function then returns null so
    // that callers can return its result directly.
    ShowInfoBox(owner, QStringLiteral("没有找到对应课件"), QStringLiteral("提示"));
    return nullptr;
}

} // namespace

TFrmPreviewBase *OpenPaperItem(const PaperOpenRequest &request)
{
    const win::Handle callForm = request.callFormHandle;
    const QString path = base::programPath(request.fileName);
    // g_CurColumn is set before any check, so it changes even when nothing opens.
    g_CurColumn = quint8(request.columnType);
    QFile file(path);
    // An empty name, a path that is not a regular file, and a file that cannot be opened all get
    // the same message.
    if (request.fileName.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return notFound(callForm);
    const std::optional<TCswShowType> kind = TFactory::GetShowTypebyColumn(request.columnType);
    // A column without a window kind is only logged, with no message to the user.
    if (!kind) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("OpenCurrentFile"),
            QStringLiteral("column %1 has no window: %2").arg(request.columnType).arg(request.fileName));
        return nullptr;
    }
    TFrmPreviewBase *w = TFactory::CreateTestForm(*kind, request.fileName, request.parent);
    w->ct = CswTypeOfFileName(request.fileName);
    w->PaperMode = 0;
    w->FPublishDate = request.publishDate;
    w->FCurCswFileName = request.fileName;
    w->CswMemery = std::make_unique<QByteArray>(file.readAll());
    w->CallFormHandle = callForm;
    w->FileId = request.fileId;
    QString error;
    // Unpacking comes first. Then only a Malformed load result fails: an Empty result still shows
    // the window.
    bool ok = w->PreparePackage(&error);
    if (ok) {
        pugi::xml_document xml;
        if (LoadPaperXml(xml, w->XmlCswMemery, &error) == PaperLoadStatus::Malformed) {
            WriteLog(QStringLiteral("error.log"), QStringLiteral("OpenCurrentFile"),
                request.fileName + QStringLiteral(": ") + error);
            ok = false;
        }
    }
    if (!ok) {
        // The half-built window is deleted before the message, so a failed open leaves no window
        // behind.
        delete w;
        return notFound(callForm);
    }
    w->show();
    return w;
}
