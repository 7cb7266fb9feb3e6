/*
 * Inserts interactive controls and pictures into a RichView document. Choice buttons, fill-in
 * edits, hint labels, sound pictures and flash controls are created as children of the editor,
 * named, and added as AbsMiddle-aligned controls. The Ex variants also append the control to a
 * caller's ControlList. Pictures are either measured now and decoded on first paint, or decoded at
 * once. BuildPageGuarded runs a page build under one update guard. If the build fails or throws,
 * it removes the added items, restores the earlier items' fields and the caret, logs the error and
 * makes the page read-only.
 */
#include "client/widgets/RichInsert.h"

#include <unordered_set>

#include "client/data/Common.h"
#include "client/widgets/CommonImage.h"
#include "platform/base/ProgramDir.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/FlashControl.h"
#include "platform/richcontrols/HintLabel.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/richcontrols/PictureControl.h"
#include "platform/richview/RichView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <exception>
#include <functional>

using base::fileSystemPath;

namespace {

// Sets the flag only when the item at that index is a control item.
void markResizable(rv::Document &doc, int item)
{
    if (auto *c = doc.itemAs<rv::ControlItem>(item))
        c->resizable = true;
}

// Shared setup for both choice buttons; each is parented to the editor widget.
rc::ImageButton *makeButton(rv::RichView &editor, const QString &name, const rc::ImageList &images, int imageIndex,
    const QSize &size, rc::ClickHandler onClick)
{
    auto *b = new rc::ImageButton(&editor);
    b->setObjectName(name);
    b->setImages(images);
    b->setImageIndex(imageIndex);
    b->setFixedSize(size);
    b->setCursor(Qt::PointingHandCursor);
    b->setClickHandler(std::move(onClick));
    return b;
}

// A 22 px opaque choice button filled with the palette's base colour, tag 0, followed by three
// spaces of text.
rc::ImageButton *insertChoise(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, ControlList *controls, rc::ClickHandler onClick)
{
    rc::ImageButton *b = makeButton(editor, ChoiseName, images, imageIndex, QSize(22, 22), std::move(onClick));
    b->setTransparent(false);
    b->setColor(b->palette().color(QPalette::Base));
    b->setTag(0);
    if (controls)
        controls->append(b);
    rv::Document &doc = editor.document();
    doc.insertControl(ChoiseName, b, rv::VAlign::AbsMiddle);
    doc.insertText(QStringLiteral("   "));
    return b;
}

// The 35 px variant keeps its default transparency and colour and adds no trailing text.
rc::ImageButton *insertJgChoise(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, ControlList *controls, rc::ClickHandler onClick)
{
    rc::ImageButton *b = makeButton(editor, JgChoiseName, images, imageIndex, QSize(35, 35), std::move(onClick));
    if (controls)
        controls->append(b);
    editor.document().insertControl(JgChoiseName, b, rv::VAlign::AbsMiddle);
    return b;
}

// Dark blue bold centred text of at most 100 characters. The width comes from the caller and the
// height from the edit's size hint, and the item is marked resizable once inserted.
rc::FillBlankEdit *insertFillBlank(rv::RichView &editor, ControlList *controls, const QString &text, int width)
{
    auto *e = new rc::FillBlankEdit(&editor);
    e->setObjectName(FillBlankName);
    QFont font = rc::pageFont(QStringLiteral("微软雅黑"), 11, true);
    e->setFont(font);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Text, QColor(0, 0, 166));
    e->setPalette(pal);
    e->setMaxLength(100);
    e->setText(text);
    e->setAlignment(Qt::AlignCenter);
    e->resize(width, e->sizeHint().height());
    if (controls)
        controls->append(e);
    rv::Document &doc = editor.document();
    const int item = doc.insertControl(FillBlankName, e, rv::VAlign::AbsMiddle);
    markResizable(doc, item);
    return e;
}

// JPEG through our own decoder, anything else through Qt's; type as GetImageFileType.
QImage decodePicture(const QString &path, const QByteArray &bytes, quint8 type, QString *error)
{
    QImage image = type == 3 ? DecodeJpeg(bytes) : QImage::fromData(bytes);
    // The error text is written only when the caller passed somewhere to put it; the image stays
    // null either way.
    if (image.isNull() && error)
        *error = QStringLiteral("Cannot load picture \"%1\": not a picture of a known format").arg(path);
    return image;
}

QImage loadPicture(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open picture \"%1\": %2").arg(path, f.errorString());
        return {};
    }
    const QByteArray bytes = f.readAll();
    // The decoder is chosen from the file's bytes, not its name, so a JPEG under another suffix
    // still goes to DecodeJpeg.
    return decodePicture(path, bytes, GetImageDataType(bytes), error);
}

} // namespace

rc::ImageButton *InsertChoiseButton(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, rc::ClickHandler onClick)
{
    return insertChoise(editor, images, imageIndex, nullptr, std::move(onClick));
}

rc::ImageButton *InsertChoiseButtonEx(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, ControlList &controls, rc::ClickHandler onClick)
{
    return insertChoise(editor, images, imageIndex, &controls, std::move(onClick));
}

rc::ImageButton *InsertJgChoiseButton(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, rc::ClickHandler onClick)
{
    return insertJgChoise(editor, images, imageIndex, nullptr, std::move(onClick));
}

rc::ImageButton *InsertJgChoiseButtonEx(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, ControlList &controls, rc::ClickHandler onClick)
{
    return insertJgChoise(editor, images, imageIndex, &controls, std::move(onClick));
}

namespace {

// Inserts a picture checked and measured by `probe`, decoded by `loader` when first painted,
// or, when the probe cannot read it, decoded now by `decode`; `type` as GetImageFileType.
bool insertPicture(rv::RichView &editor, const QString &path, quint8 type, QImageReader &probe,
    std::function<QImage()> loader, const std::function<QImage(QString *)> &decode, bool keepSize, int width,
    int height, QString *error)
{
    rv::Document &doc = editor.document();
    int item = -1;
    // Pictures Qt reads are checked and measured now and decoded when first painted, so a
    // long paper opens without decoding what is never scrolled to. JPEG goes through our own
    // decoder at once.
    const QSize size = type == 3 || !probe.canRead() ? QSize() : probe.size();
    // An invalid or empty size takes the eager path, where decode reports any error. This covers
    // JPEG, a format the probe cannot read, and a zero-sized picture.
    if (size.isValid() && !size.isEmpty()) {
        auto picture = std::make_unique<rv::PictureItem>();
        picture->sourceSize = size;
        picture->loader = std::move(loader);
        picture->vAlign = rv::VAlign::AbsMiddle;
        // The item holds only the size and the loader; no pixels have been read yet.
        item = doc.insertItem(std::move(picture));
    } else {
        const QImage image = decode(error);
        if (image.isNull())
            return false;
        // image.copy() gives the document its own pixel data.
        item = doc.insertPicture(QString(), image.copy(), rv::VAlign::AbsMiddle);
    }
    // A negative index means the document did not take the item.
    if (item < 0) {
        if (error)
            *error = QStringLiteral("The page refused the picture \"%1\"").arg(path);
        return false;
    }
    // When the size is not kept, the caller's width and height replace it, and every type but 2 is
    // drawn transparent.
    if (!keepSize) {
        doc.setPictureSize(item, width, height);
        if (type != 2)
            doc.setPictureTransparent(item, true);
    }
    return true;
}

} // namespace

bool InsertPictureItem(
    rv::RichView &editor, const QString &fileName, bool keepSize, int width, int height, QString *error)
{
    const QString path = fileSystemPath(fileName);
    QImageReader probe(path);
    // The loader captures the path by value because it runs later, at first paint. The decode
    // lambda captures by reference because it runs only inside this call.
    return insertPicture(
        editor, path, GetImageFileType(path), probe, [path] { return QImage(path); },
        [&](QString *e) { return loadPicture(path, e); }, keepSize, width, height, error);
}

bool InsertPictureData(rv::RichView &editor, const QString &name, const QByteArray &bytes, bool keepSize, int width,
    int height, QString *error)
{
    // A reader given a file name tries the format its suffix names first: so does this one.
    const QByteArray format = QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).suffix().toLatin1();
    // The probe reads from a buffer over the caller's bytes. The buffer lives until insertPicture
    // returns, which covers every use of the probe. A name like "img\a.png" gives the format
    // "png".
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader probe(&buffer, format);
    const quint8 type = GetImageDataType(bytes);
    return insertPicture(
        editor, name, type, probe,
        [bytes, format] {
            // The lazy loader owns copies of the bytes and the format and builds a fresh buffer on
            // each call, so it outlives this function's buffer.
            QBuffer b;
            b.setData(bytes);
            b.open(QIODevice::ReadOnly);
            return QImageReader(&b, format).read();
        },
        [&](QString *e) { return decodePicture(name, bytes, type, e); }, keepSize, width, height, error);
}

rc::HintLabel *InsertHintLabel(
    rv::RichView &editor, const QString &caption, const QString &hintText, rc::ClickHandler onClick)
{
    auto *l = new rc::HintLabel(&editor);
    l->setObjectName(HintName);
    l->setText(caption);
    // Carriage returns and line feeds are stripped from the hint before it is set.
    QString hint = hintText;
    hint.remove(QLatin1Char('\r'));
    hint.remove(QLatin1Char('\n'));
    l->setHint(hint);
    l->setShowHint(true);
    l->setFont(rc::pageFont(QStringLiteral("微软雅黑"), 12, true, true));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 128, 0));
    l->setPalette(pal);
    l->setClickHandler(std::move(onClick));
    // Sized to its text before insertion. Of the control inserts here, only this one reformats the
    // editor afterwards.
    l->resize(l->sizeHint());
    editor.document().insertControl(HintName, l, rv::VAlign::AbsMiddle);
    editor.format();
    return l;
}

rc::PictureControl *InsertSoundImage(
    rv::RichView &editor, const QString &soundFile, const rc::PictureControl &templatePicture)
{
    auto *p = new rc::PictureControl(&editor);
    p->setObjectName(SoundName);
    // The look comes from the template picture; the sound file name is kept in the help keyword.
    p->copyFrom(templatePicture);
    p->setCursor(Qt::PointingHandCursor);
    p->setHelpKeyword(soundFile);
    editor.document().insertControl(SoundName, p, rv::VAlign::AbsMiddle);
    return p;
}

rc::FlashControl *InsertFlashControl(
    rv::RichView &editor, const QString &movieFile, int width, int height, rc::ClickHandler onEnter)
{
    auto *f = new rc::FlashControl(&editor);
    f->setObjectName(FlashName);
    f->resize(width, height);
    f->setShowHint(false);
    f->setEnterHandler(std::move(onEnter));
    rv::Document &doc = editor.document();
    const int item = doc.insertControl(FlashName, f, rv::VAlign::AbsMiddle);
    // The movie is set only after the control is in the document and marked resizable.
    markResizable(doc, item);
    f->setMovie(movieFile);
    return f;
}

rc::FillBlankEdit *InsertFillBlankEdit(rv::RichView &editor, const QString &text, int width)
{
    return insertFillBlank(editor, nullptr, text, width);
}

rc::FillBlankEdit *InsertFillBlankEditEx(rv::RichView &editor, ControlList &controls, const QString &text, int width)
{
    return insertFillBlank(editor, &controls, text, width);
}

bool PlayMediaFile(rc::IMediaPlayer &player, const QString &fileName)
{
    // A player that is still playing is stopped before its file name changes.
    if (player.isOpen() && player.mode() == rc::IMediaPlayer::Mode::Playing)
        player.stop();
    // Every failure goes to error.log under one title, whether open, play or a later error
    // reported it.
    const auto logFailure = [](const QString &message) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("MediaPlayer.Open;"), message);
    };
    // Decoding and device errors come after play() returned; they are play failures too.
    player.setLateErrorHandler(logFailure);
    player.setFileName(fileName);
    if (!player.open() || !player.play()) {
        logFailure(player.errorString());
        return false;
    }
    return true;
}

void MoveCaretToEnd(rv::Document &doc)
{
    // The selection is cleared before the caret moves to the end of the document.
    doc.clearSelection();
    doc.caretToEnd();
}

void MoveCaretToEnd(rv::RichView &editor)
{
    MoveCaretToEnd(editor.document());
}

quint8 GetImageFileTypeRve(const QString &fileName)
{
    // Same type code as GetImageFileType, after the name is mapped to a file-system path.
    return GetImageFileType(fileSystemPath(fileName));
}

bool BuildPageGuarded(rv::RichView &page, const QString &logTitle, const std::function<bool(QString &error)> &build)
{
    rv::Document &doc = page.document();
    // What each item was before the build: a build may insert anywhere (result boxes go
    // between a question and its separator) and restyle the paragraphs it inserts into.
    struct Was {
        const rv::Item *item;
        int styleNo;
        rv::ParaStart paraStart;
        int paraNo;
        QString tag;
        QString name;
        QString text;
    };
    // Snapshot of every item's address and editable fields; surviving items are later matched by
    // address.
    std::vector<Was> before;
    before.reserve(size_t(doc.itemCount()));
    for (int i = 0; i < doc.itemCount(); ++i) {
        const rv::Item &it = doc.item(i);
        before.push_back({&it, it.styleNo, it.paraStart, it.paraNo, it.tag, it.name, it.text});
    }
    const rv::Caret caret = doc.caret();
    QString error;
    bool ok = false;
    {
        // The build and any rollback both happen under one update guard.
        rv::UpdateGuard update(doc);
        try {
            // A missing build counts as a failure, and any exception becomes the error text.
            ok = build && build(error);
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        if (!ok) {
            if (error.isEmpty())
                error = QStringLiteral("the page could not be built");
            // A page that was empty before the build is simply cleared.
            if (before.empty()) {
                doc.clear();
            } else {
                std::unordered_set<const rv::Item *> old;
                for (const Was &w : before)
                    old.insert(w.item);
                // Walks backwards, so a deletion does not shift the indices still to visit.
                for (int i = doc.itemCount() - 1; i >= 0; --i)
                    if (!old.count(&doc.item(i)))
                        doc.deleteItems(i, 1);
                // Items keep their order, so what is left lines up with what was there.
                for (int i = 0, j = 0; i < doc.itemCount() && j < int(before.size()); ++i) {
                    // j runs forward through the snapshot to the current item. With A B C before
                    // and A C left, i 0 matches j 0, then i 1 skips B and matches C at j 2.
                    while (j < int(before.size()) && before[size_t(j)].item != &doc.item(i))
                        ++j;
                    if (j == int(before.size()))
                        break;
                    const Was &w = before[size_t(j)];
                    rv::Item &it = doc.itemRef(i);
                    it.styleNo = w.styleNo;
                    it.paraStart = w.paraStart;
                    it.paraNo = w.paraNo;
                    it.tag = w.tag;
                    it.name = w.name;
                    it.text = w.text;
                }
                doc.markChanged();
            }
            // The caret returns to its old item and offset when that index still exists, otherwise
            // to the end.
            if (caret.item < doc.itemCount())
                doc.setCaret(caret.item, caret.offset);
            else
                MoveCaretToEnd(doc);
        }
    }
    // After the guard closes, a failure is logged, the page becomes read-only and it is
    // reformatted.
    if (!ok) {
        WriteLog(QStringLiteral("error.log"), logTitle, error);
        page.setReadOnly(true);
        page.format();
    }
    return ok;
}
