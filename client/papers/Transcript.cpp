// The transcript table of comprehensive and ability tests with the self-assessed subjective
// score, and the score digits of a basic test.
#include "client/papers/PaperResults.h"

#include "client/papermodel/TestBaseObj.h"
#include "client/papers/PageStyles.h"
#include "client/papers/PreviewBaseFrm.h"
#include "platform/base/ProgramDir.h"
#include "platform/richview/Document.h"
#include "platform/richview/Item.h"
#include "platform/richview/RichView.h"

#include <QFileInfo>
#include <QImage>
#include <QLocale>

#include <cmath>

namespace {

// The text a refused score is written as in the subjective score cell, also shown at fill time
// when the recorded subjective score is exactly 0.
const QString Ungraded = QStringLiteral("未评分");

// Parsed with the C locale whatever the user's settings, so "7.5" reads as 7.5 and "7,5" is
// refused. Surrounding blanks are ignored, and NaN or infinity counts as no number so the range
// checks in EvaluateSelfScore stay meaningful.
std::optional<double> readNumber(const QString &text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Up to 15 significant digits in the shortest form: 7.0 prints as "7" and 7.5 as "7.5", with no
// trailing zeros.
QString number(double v)
{
    return QString::number(v, 'g', 15);
}

// The first eleven items of the page hold the transcript when there is one.
template <class F> void forEachTranscript(rv::RichView &edit, F &&f)
{
    // Only items 0 to 10 are looked at, and only tables of exactly 4 rows by 3 columns, the shape
    // InsertTranscriptTable builds. Every such table found there gets the call.
    rv::Document &doc = edit.document();
    for (int i = 0; i <= 10 && i < doc.itemCount(); ++i)
        if (rv::TableItem *t = doc.itemTable(i); t && t->rowCount() == 4 && t->colCount() == 3)
            f(*t);
}

// A value into a cell in the cell's own style: the table was built with the styles of a new
// attempt or of a review, and the fills keep them.
void fillCell(rv::TableItem &t, int row, int col, const QString &text)
{
    const rv::Document &cell = t.cell(row, col).doc();
    // An empty cell falls back to text style 0 and paragraph style 1, the same pair
    // InsertTranscriptTable starts each cell from.
    const int style = cell.isEmpty() ? 0 : cell.item(0).styleNo;
    const int para = cell.isEmpty() ? 1 : cell.item(0).paraNo;
    t.setCellText(row, col, text, style, para);
}

// Only the self-assessed score cell can be edited; it opens empty, its text centred.
void armSelfScoreCell(rv::TableItem &t, rv::RichView &edit)
{
    // The handler holds the RichView by reference, so the editor must outlive the table's
    // callback. It clears the cell's first item so the student types into an empty cell, and lifts
    // read-only, which the fills set, so the typing lands; the end-edit handler sets it back.
    t.onCellEditing = [&edit](rv::TableItem &table, int row, int col, bool &allow) {
        allow = row == 2 && col == 2;
        if (!allow)
            return;
        rv::TableCell &cell = table.cell(row, col);
        cell.vAlign = Qt::AlignVCenter;
        if (!cell.doc().isEmpty())
            cell.doc().setItemText(0, QString());
        edit.document().markChanged();
        edit.setReadOnly(false);
    };
}

} // namespace

// Example with a points cell of "20": typed "12.5" gives 12.5, but with wholeNumbers it is
// refused; "25" and "-1" are refused as out of range; "0" is accepted. A points cell that is no
// number refuses every typed score.
std::optional<double> EvaluateSelfScore(const QString &pointsCell, const QString &typed, bool wholeNumbers)
{
    const std::optional<double> a = readNumber(pointsCell);
    std::optional<double> b = readNumber(typed);
    if (b && wholeNumbers && *b != std::floor(*b))
        b.reset();
    if (!a || !b || *b < 0 || *b > *a)
        return std::nullopt;
    return *b;
}

// Example: 105 gives units 5, tens 0, hundreds 1, so "pic/1.png", "pic/0.png", "pic/5.png"; the
// zero tens shows because a hundreds digit precedes it. 7 gives blank, blank, "pic/7.png". 1234
// becomes 999 and -3 becomes 0, which shows blank, blank, "pic/0.png".
TScoreDigits ScoreDigitPictures(int score)
{
    // Four or more digits have no picture; the highest three-digit score stands in.
    score = std::clamp(score, 0, 999);
    const int units = score % 10;
    const int tens = score / 10 % 10;
    const int hundreds = score / 100;
    auto pic = [](int d) { return QStringLiteral("pic/%1.png").arg(d); };
    const QString blank = QStringLiteral("pic/13.png");
    return {hundreds > 0 ? pic(hundreds) : blank, tens > 0 || hundreds > 0 ? pic(tens) : blank, pic(units)};
}

void PaperResults::InsertTranscriptTable(rv::RichView &edit, bool flag)
{
    edit.setReadOnly(false);
    rv::Document &doc = edit.document();
    doc.setCurrentTextStyle(0);
    // When no table could be inserted nothing more is done.
    rv::TableItem *t = doc.insertTable(4, 3);
    if (!t)
        return;
    t->name = QStringLiteral("3x3 table");
    t->borderWidth = 1;
    t->cellBorderWidth = 1;
    t->borderColor = Qt::black;
    t->cellBorderColor = Qt::black;
    t->rowSelection = false;
    t->bestWidth = 300;
    t->cell(2, 0).bestHeight = 20;
    const QString texts[4][3] = {{QStringLiteral("评分"), QStringLiteral("分值"), QStringLiteral("得分")},
        {QStringLiteral("客观题"), {}, {}}, {QStringLiteral("主观题"), {}, {}}, {QStringLiteral("总  计"), {}, {}}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            // Style pairs per cell: the header row takes text style 10, the score cells of rows 1
            // and 2 take 5, and, without flag, the total row takes 11/5 in its score cell and 12/4
            // in the others. With flag the total row keeps the defaults. The end-edit handlers
            // rewrite row 3 with the same 12/4 and 11/5 pairs.
            int ts = 0;
            int ps = 1;
            if (r == 0)
                ts = 10;
            else if (c == 2 && r < 3)
                ts = 5;
            else if (r == 3 && !flag)
                ts = c == 2 ? 11 : 12, ps = c == 2 ? 5 : 4;
            t->setCellText(r, c, texts[r][c], ts, ps);
            if (r == 0 || c == 0)
                t->cell(r, c).color = Qt::white;
            // Header cells, the first two columns and the score column each get their own pattern
            // of visible borders. In the header the pattern differs only for the last column.
            rv::CellBorders b;
            if (r == 0)
                b = {false, false, c != 2, false};
            else if (c < 2)
                b = {false, true, true, false};
            else
                b = {false, true, false, false};
            t->cell(r, c).visibleBorders = b;
        }
    doc.applyParaStyle(psTable);
    edit.format();
}

// The table is filled by two calls. With points, column 1 gets the paper's objective, subjective
// and total points and no edit handler is set. Otherwise column 2 gets the attempt's scores and
// the subjective cell is made editable. Either way the page ends read-only.
void PaperResults::FillTranscriptOld(rv::RichView &edit, bool points)
{
    edit.setReadOnly(false);
    forEachTranscript(edit, [&](rv::TableItem &t) {
        if (points) {
            fillCell(t, 1, 1, number(w.FScores->FPaperKGPoint));
            fillCell(t, 2, 1, number(w.FScores->FPaperZGPoint));
            fillCell(t, 3, 1, number(w.FScores->FPaperKGPoint + w.FScores->FPaperZGPoint));
            return;
        }
        armSelfScoreCell(t, edit);
        // A refused score stores 0 as the subjective score and shows the ungraded text; the total
        // is the objective score plus the stored one. Example: FPoint 60 with "15" typed against
        // 20 points stores 15 and shows 75. Rows 3's label cells are rewritten in the 12/4 style
        // pair.
        t.onCellEndEdit = [this, &edit](rv::TableItem &table, int, int) {
            const std::optional<double> b = EvaluateSelfScore(table.cellText(2, 1), table.cellText(2, 2), false);
            w.FScores->FZGPoint = b.value_or(0);
            table.setCellText(2, 2, b ? number(*b) : Ungraded, 6, 1);
            table.setCellText(3, 0, table.cellText(3, 0), 12, 4);
            table.setCellText(3, 1, table.cellText(3, 1), 12, 4);
            table.setCellText(3, 2, number(w.FScores->FPoint + w.FScores->FZGPoint), 11, 5);
            edit.document().markChanged();
            edit.format();
            edit.setReadOnly(true);
        };
        fillCell(t, 1, 2, number(w.FScores->FPoint));
        fillCell(t, 2, 2, w.FScores->FZGPoint != 0 ? number(w.FScores->FZGPoint) : Ungraded);
        fillCell(t, 3, 2, number(w.FScores->FPoint + w.FScores->FZGPoint));
    });
    edit.document().markChanged();
    edit.format();
    edit.setReadOnly(true);
}

// Reads the attempt's testInfo instead of FScores, and does nothing without a test object. The
// points call clears both handlers, so a table armed by an earlier scores fill becomes uneditable
// again. Typed subjective scores must be whole numbers here.
void PaperResults::FillTranscriptNew(rv::RichView &edit, bool points)
{
    if (!w.FTestObj)
        return;
    TTestStru &info = w.FTestObj->testInfo;
    edit.setReadOnly(false);
    forEachTranscript(edit, [&](rv::TableItem &t) {
        if (points) {
            fillCell(t, 1, 1, number(info.KGPoint));
            fillCell(t, 2, 1, number(info.ZGPoint));
            fillCell(t, 3, 1, number(info.Point));
            t.onCellEditing = nullptr;
            t.onCellEndEdit = nullptr;
            return;
        }
        armSelfScoreCell(t, edit);
        t.onCellEndEdit = [this, &edit](rv::TableItem &table, int, int) {
            // Checked again because the handler runs later, at the end of an edit, when the
            // attempt may be gone.
            if (!w.FTestObj)
                return;
            TTestStru &ti = w.FTestObj->testInfo;
            const std::optional<double> b = EvaluateSelfScore(table.cellText(2, 1), table.cellText(2, 2), true);
            // The accepted score is stored as a float; a refused one stores 0.
            ti.ZGScores = float(b.value_or(0));
            table.setCellText(2, 2, b ? number(*b) : Ungraded, 6, 1);
            table.setCellText(3, 0, table.cellText(3, 0), 12, 4);
            table.setCellText(3, 1, table.cellText(3, 1), 12, 4);
            table.setCellText(3, 2, number(ti.KGScores + ti.ZGScores), 11, 5);
            edit.document().markChanged();
            edit.format();
            edit.setReadOnly(true);
        };
        fillCell(t, 1, 2, number(info.KGScores));
        fillCell(t, 2, 2, w.FScores->FZGPoint != 0 ? number(info.ZGScores) : Ungraded);
        fillCell(t, 3, 2, number(info.KGScores + info.ZGScores));
    });
    edit.document().markChanged();
    edit.format();
    edit.setReadOnly(true);
}

// Replaces the digit pictures named "bit1" to "bit4" among the first eleven items with the
// pictures ScoreDigitPictures picks for the score; "bit4" always gets the same picture. Each
// replaced picture floats right.
void PaperResults::ShowScoreDigits(rv::RichView &edit, int score)
{
    edit.setReadOnly(false);
    rv::Document &doc = edit.document();
    doc.caretToStart();
    const TScoreDigits digits = ScoreDigitPictures(score);
    auto load = [](const QString &relative) {
        const QString file = base::programPath(relative);
        QImage image;
        if (QFileInfo::exists(file))
            image.load(file);
        // A missing digit shows blank rather than stopping the page.
        if (image.isNull()) {
            // A 48 by 64 fully transparent image stands where the file is missing or cannot be
            // loaded.
            image = QImage(48, 64, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        return image;
    };
    // Walks down from item 10 or the last item; an empty document starts at -1 and the loop does
    // not run.
    for (int i = std::min(10, doc.itemCount() - 1); i >= 0; --i) {
        if (doc.itemKind(i) != rv::ItemKind::Picture)
            continue;
        const QString name = doc.itemName(i);
        QString pic;
        if (name == QLatin1String("bit1"))
            pic = digits.units;
        else if (name == QLatin1String("bit2"))
            pic = digits.tens;
        else if (name == QLatin1String("bit3"))
            pic = digits.hundreds;
        else if (name == QLatin1String("bit4"))
            pic = QStringLiteral("pic/11.png");
        else
            continue;
        doc.setPicture(i, load(pic));
        doc.setPictureFloat(i, rv::FloatSide::Right);
    }
    edit.format();
    edit.scrollToTop();
    // After formatting, the caret is put at item 5, position 0, and the page goes back to
    // read-only.
    doc.setCaret(5, 0);
    edit.setReadOnly(true);
}
