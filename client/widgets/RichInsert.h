#pragma once

// Putting answer controls and media into a rich page at its caret: choice and true/false
// buttons, pictures, hint labels, sound icons, flash movies and fill-in boxes. Each routine
// makes one control, names it (the page code finds its controls by these names), inserts it
// as one item vertically centred on its line, and returns it. The "Ex" forms also append the
// control to the caller's list, as its last element.

#include "platform/richcontrols/Control.h"
#include "platform/richcontrols/ImageList.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace rv {
class RichView;
class Document;
} // namespace rv

namespace rc {
class ImageButton;
class HintLabel;
class PictureControl;
class FlashControl;
class FillBlankEdit;
class IMediaPlayer;
} // namespace rc

// The answer controls a caller keeps for one question, in page order. Entries turn null when
// the page is emptied.
using ControlList = QList<QPointer<QWidget>>;

// Control names (also the text of their items).
inline const QString ChoiseName = QStringLiteral("Choise");
inline const QString JgChoiseName = QStringLiteral("jgChoise");
inline const QString HintName = QStringLiteral("hint");
inline const QString SoundName = QStringLiteral("Sound");
inline const QString FlashName = QStringLiteral("flash");
inline const QString FillBlankName = QStringLiteral("FillBlank");

// 22 x 22, filled with the window background, hand cursor, tag 0; followed by three blanks.
rc::ImageButton *InsertChoiseButton(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, rc::ClickHandler onClick);
rc::ImageButton *InsertChoiseButtonEx(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, ControlList &controls, rc::ClickHandler onClick);
// 35 x 35, hand cursor; nothing after it.
rc::ImageButton *InsertJgChoiseButton(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, rc::ClickHandler onClick);
rc::ImageButton *InsertJgChoiseButtonEx(
    rv::RichView &editor, const rc::ImageList &images, int imageIndex, ControlList &controls, rc::ClickHandler onClick);

// Loads the file as a picture of its own format and inserts a copy as an unnamed picture
// item. Unless keepSize, it is shown width x height and, unless the file is a Windows
// bitmap, transparent. False with `error` (and nothing inserted) when the file cannot be
// loaded.
bool InsertPictureItem(
    rv::RichView &editor, const QString &fileName, bool keepSize, int width, int height, QString *error = nullptr);
// The same for a picture's bytes in memory (a package's entry); `name`, the file name it
// would have, gives the format hint and names it in errors.
bool InsertPictureData(rv::RichView &editor, const QString &name, const QByteArray &bytes, bool keepSize, int width,
    int height, QString *error = nullptr);

// Green, bold, underlined "微软雅黑" 12 label showing `hintText` (CR and LF removed) as a
// balloon on hover; the page is formatted afterwards.
rc::HintLabel *InsertHintLabel(
    rv::RichView &editor, const QString &caption, const QString &hintText, rc::ClickHandler onClick);

// A copy of the page's speaker picture (picture, size and click handler) that keeps the
// sound file in its help keyword.
rc::PictureControl *InsertSoundImage(
    rv::RichView &editor, const QString &soundFile, const rc::PictureControl &templatePicture);

// A width x height movie placeholder, hints off, resizable, playing `movieFile`.
rc::FlashControl *InsertFlashControl(
    rv::RichView &editor, const QString &movieFile, int width, int height, rc::ClickHandler onEnter);

// Underlined, borderless, centred box of `width` pixels in bold dark-blue "微软雅黑" 11,
// at most 100 characters; resizable.
rc::FillBlankEdit *InsertFillBlankEdit(rv::RichView &editor, const QString &text, int width);
rc::FillBlankEdit *InsertFillBlankEditEx(rv::RichView &editor, ControlList &controls, const QString &text, int width);

// Stops a sound that is playing, then opens and plays `fileName`. A failure is written to
// "error.log" under "MediaPlayer.Open;" and reported as false, never raised; so is an error
// the player reports later, while the sound plays.
bool PlayMediaFile(rc::IMediaPlayer &player, const QString &fileName);

// Collapses the selection after the last item, so the caret stands at the end.
void MoveCaretToEnd(rv::RichView &editor);
void MoveCaretToEnd(rv::Document &doc);

// The picture probe of the page code: 2 for a Windows bitmap, 1 for an empty file, the
// other picture types as the common probe names them, 0 otherwise.
quint8 GetImageFileTypeRve(const QString &fileName);

// Builds (part of) a page inside one update. `build` inserts anywhere in the page and
// returns false with an error text when the paper cannot be shown; an exception it throws
// counts the same. On failure the items it inserted are removed again and the items that
// were there get their styles, texts and tags back, so the page is never left half-built, the error goes to "error.log"
// under `logTitle`, and the page ends read-only. Returns whether the build succeeded.
bool BuildPageGuarded(rv::RichView &page, const QString &logTitle, const std::function<bool(QString &error)> &build);
