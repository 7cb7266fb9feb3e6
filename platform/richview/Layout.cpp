/*
 * Lays out a Document into lines and positioned fragments at a given width, then answers hit tests
 * and paints from them. The constructor runs Impl::build once. It splits items into paragraphs at
 * paraStart flags and turns each paragraph's inline items into atoms (text runs, tabs, boxes,
 * floats). layoutLines packs the atoms into lines, and emitLine turns each line into fragments.
 * Breaks and tables each take a line of their own through layoutBlock; a table lays out every cell
 * as a nested Layout. Placed floats narrow the lines that follow, and per-item first-fragment
 * indices and counts let the queries find an item's rectangles.
 */
#include "platform/richview/Layout.h"

#include "platform/richview/RichView.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPen>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

namespace rv {

namespace {

// Tab stops fall every 48 pixels, measured from the line's start plus its indent.
constexpr qreal kTabStop = 48;
constexpr qreal kBreakGap = 5; // blank above and below a horizontal line
constexpr qreal kMinLineRoom = 24; // narrower than this beside floats: go below them

// Code-point ranges the breaking rules count as CJK; a line may break before or after any of these
// characters (see breakBetween).
bool isCjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// No line may start with these ... (a switch: asked for every character of a page)
bool isClosing(char32_t c)
{
    switch (c) {
    case U'，':
    case U'。':
    case U'、':
    case U'；':
    case U'：':
    case U'？':
    case U'！':
    case U'）':
    case U'》':
    case U'」':
    case U'』':
    case U'】':
    case U'〕':
    case U'〉':
    case U'”':
    case U'’':
    case U'…':
    case U'·':
    case U',':
    case U'.':
    case U';':
    case U':':
    case U'!':
    case U'?':
    case U')':
    case U']':
    case U'}':
    case U'％':
    case U'%':
        return true;
    default:
        return false;
    }
}

// ... nor end with these.
bool isOpening(char32_t c)
{
    switch (c) {
    case U'（':
    case U'《':
    case U'「':
    case U'『':
    case U'【':
    case U'〔':
    case U'〈':
    case U'“':
    case U'‘':
    case U'(':
    case U'[':
    case U'{':
        return true;
    default:
        return false;
    }
}

// Blanks stay at the end of the run before them and may hang past the line end.
bool isSpace(char32_t c)
{
    return c == U' ' || c == 0x3000 || c == 0xA0;
}

// Whether a line may break between prev and c. prev 0: nothing before (never), prev 1: an
// object (picture, control, tab).
bool breakBetween(char32_t prev, char32_t c)
{
    // Closing punctuation is tested before the object case, so no line starts with a comma even
    // after a picture. After a blank, a break comes only before a non-blank, e.g. in "a  b" only
    // before b. Otherwise only a CJK character on either side allows a break.
    if (prev == 0)
        return false;
    if (isClosing(c))
        return false;
    if (prev == 1)
        return true;
    if (isOpening(prev))
        return false;
    if (isSpace(prev))
        return !isSpace(c);
    return isCjk(prev) || isCjk(c);
}

// Text widths by font, kept across layouts: pages relayout on every change (an answer box
// growing, a window resizing) and shaping the same words again dominates the cost. Looking
// a width up allocates nothing: single characters sit in pages of a table, runs are found
// by a view of the text.
struct WidthCache {
    // The transparent hash and equality let runs.find take a QStringView without building a
    // QString.
    struct RunHash {
        using is_transparent = void;
        size_t operator()(QStringView v) const { return qHash(v); }
    };
    struct RunEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };
    using CharPage = std::array<qreal, 256>;

    QFontMetricsF metrics;
    // 256 pages of 256 widths cover every UTF-16 code unit; a page is made on first use and filled
    // with NaN, meaning not yet measured.
    std::array<std::unique_ptr<CharPage>, 256> chars;
    std::unordered_map<QString, qreal, RunHash, RunEqual> runs;
    explicit WidthCache(const QFont &f) : metrics(f) { }

    // Width of s[from, from + len): a single code unit goes through the page table, longer runs
    // through the hash map; a length of 0 or less gives 0.
    qreal advance(const QString &s, int from, int len)
    {
        if (len <= 0)
            return 0;
        if (len == 1) {
            const char16_t c = s.at(from).unicode();
            auto &page = chars[c >> 8];
            if (!page) {
                page = std::make_unique<CharPage>();
                page->fill(std::numeric_limits<qreal>::quiet_NaN());
            }
            qreal &w = (*page)[c & 0xFF];
            if (std::isnan(w))
                w = metrics.horizontalAdvance(s.at(from));
            return w;
        }
        const QStringView key = QStringView(s).mid(from, len);
        auto it = runs.find(key);
        if (it != runs.end())
            return it->second;
        // The key is copied into a QString only on a miss, when it must be stored.
        const QString text = key.toString();
        const qreal w = metrics.horizontalAdvance(text);
        // Past 200000 entries the run map is emptied whole, bounding its memory; widths are then
        // measured again on demand.
        if (runs.size() > 200000)
            runs.clear();
        runs.emplace(text, w);
        return w;
    }
};

// One cache per font key, shared by all layouts; shared_ptr keeps a cache alive in FontInfo
// entries even after the map is cleared.
QHash<QString, std::shared_ptr<WidthCache>> &widthCaches()
{
    static QHash<QString, std::shared_ptr<WidthCache>> caches;
    return caches;
}

void dropWidthCaches()
{
    widthCaches().clear();
}

// Layouts run on the GUI thread only; the cache goes with the application object (font
// metrics must not outlive it).
std::shared_ptr<WidthCache> widthCache(const QFont &font)
{
    auto &caches = widthCaches();
    // The post routine is registered once, on first use, so the caches are dropped along with the
    // application object.
    static bool routine = false;
    if (!routine) {
        routine = true;
        qAddPostRoutine(dropWidthCaches);
    }
    // Equal fonts have equal keys, so text styles with the same font share one cache.
    const QString key = font.key();
    auto it = caches.find(key);
    if (it == caches.end())
        it = caches.insert(key, std::make_shared<WidthCache>(font));
    return *it;
}

struct FontInfo {
    QFont font;
    qreal ascent = 0;
    qreal descent = 0;
    qreal shift = 0; // baseline offset: negative raises (superscript)
    std::shared_ptr<WidthCache> widths;
};

enum class AtomType { Text, Box, Tab, Float };

// The unit of line filling: a text span of one item, a tab, an inline box or a float; lines break
// only between atoms.
struct Atom {
    AtomType type = AtomType::Text;
    int item = -1;
    int from = 0, length = 0;
    qreal width = 0;
    qreal trailing = 0; // width of trailing blanks (hang over the line end)
    qreal height = 0; // boxes
    bool breakBefore = false;
    bool lineBefore = false; // item starts a line: force a break before
    bool floated = false; // float already placed (a line may be refilled)
};

// Makes the atom the text [from, to) of s, with its width and that of its trailing blanks.
void setSpan(Atom &a, WidthCache &widths, const QString &s, int from, int to)
{
    a.from = from;
    a.length = to - from;
    a.width = widths.advance(s, from, to - from);
    int t = to;
    while (t > from && isSpace(s.at(t - 1).unicode()))
        --t;
    // Trailing width is the difference, e.g. "word  " measuring 40 and "word" 30 gives 10; a span
    // of only blanks has trailing equal to its width.
    a.trailing = t < to ? a.width - widths.advance(s, from, t - from) : 0;
}

struct FloatBox {
    QRectF rect;
    FloatSide side = FloatSide::None;
    int item = -1;
};

// Geometry of one laid-out table: column x and width and row y and height in page coordinates,
// plus a nested Layout per cell and the point where its origin lands.
struct TableBox {
    int item = -1;
    QRectF rect;
    std::vector<qreal> colX, colW, rowY, rowH; // absolute
    std::vector<std::unique_ptr<Layout>> cells; // row-major
    std::vector<QPointF> cellOrigin; // where each cell layout's (0,0) stands
};

// Rectangle for a paragraph border or background, drawn in paragraph style paraNo.
struct ParaBox {
    QRectF rect;
    int paraNo = 0;
};

} // namespace

// Working state of one layout: font data per text style, floats placed so far, laid-out tables,
// per-item fragment index and count, boxed paragraphs and a per-line table index.
struct Layout::Impl {
    Layout &self;
    const StyleSheet &styles;
    std::vector<std::optional<FontInfo>> fonts;
    std::vector<FloatBox> floats;
    std::vector<TableBox> tables;
    std::vector<int> tableOfItem; // per item: index into tables or -1
    // firstFrag holds a valid fragment index only where fragCount is above zero.
    std::vector<int> firstFrag, fragCount;
    std::vector<ParaBox> paras;
    std::vector<int> lineTable; // per line: table index or -1
    qreal bottom = 0;

    // styles refers to the document's style sheet, taken once at construction.
    Impl(Layout &l) : self(l), styles(*l.m_doc.styles()) { }

    // Font data is made on first request; a style out of range falls back to style 0, and the
    // vector grows to the sheet's style count as needed.
    const FontInfo &font(int style)
    {
        if (style < 0 || style >= styles.textStyleCount())
            style = 0;
        if (size_t(style) >= fonts.size())
            fonts.resize(size_t(std::max(1, styles.textStyleCount())));
        auto &slot = fonts[size_t(style)];
        if (!slot) {
            const TextStyle &ts = styles.textStyle(style);
            FontInfo fi;
            fi.font = ts.font();
            fi.widths = widthCache(fi.font);
            fi.ascent = fi.widths->metrics.ascent();
            fi.descent = fi.widths->metrics.descent();
            // Super- and subscripts keep their own font but shift by the normal font's ascent: up
            // by 40 percent or down by 25 percent, e.g. a normal ascent of 10 raises a superscript
            // by 4.
            if (ts.script != ScriptPosition::Normal) {
                TextStyle normal = ts;
                normal.script = ScriptPosition::Normal;
                const QFontMetricsF nm(normal.font());
                fi.shift = ts.script == ScriptPosition::Superscript ? -nm.ascent() * 0.4 : nm.ascent() * 0.25;
            }
            slot = std::move(fi);
        }
        return *slot;
    }

    // Left and right room at band [y, y + h) beside the floats.
    std::pair<qreal, qreal> room(qreal y, qreal h, qreal left, qreal right) const
    {
        // Each float overlapping the band narrows its side: a left float pushes left to its right
        // edge, a right float pulls right to its left edge. A float that only touches the band at
        // an edge does not count.
        for (const FloatBox &f : floats) {
            if (f.rect.top() >= y + h || f.rect.bottom() <= y)
                continue;
            if (f.side == FloatSide::Left)
                left = std::max(left, f.rect.right());
            else
                right = std::min(right, f.rect.left());
        }
        return {left, right};
    }

    // Lowest float bottom strictly below y among floats overlapping [y, y + h).
    std::optional<qreal> nextFloatBottom(qreal y, qreal h) const
    {
        // best stays empty when no float overlaps, and callers then stop stepping down.
        std::optional<qreal> best;
        for (const FloatBox &f : floats)
            if (f.rect.top() < y + h && f.rect.bottom() > y)
                best = best ? std::min(*best, f.rect.bottom()) : f.rect.bottom();
        return best;
    }

    // Places a float at y, or moves it down past overlapping floats until it fits beside them. A
    // float wider than the text width is accepted at any height where nothing narrows the band.
    void placeFloat(int item, const QSizeF &size, FloatSide side, qreal y)
    {
        const qreal left0 = self.m_margins.left();
        const qreal right0 = self.m_width - self.m_margins.right();
        // At most 1000 steps; each step drops y to the nearest bottom among the floats overlapping
        // the band.
        for (int guard = 0; guard < 1000; ++guard) {
            // A zero-height float is tested with a band of 1, so it still collides.
            auto [l, r] = room(y, std::max<qreal>(1, size.height()), left0, right0);
            if (r - l >= size.width() || (l <= left0 && r >= right0)) {
                // A right float hugs the right edge of the room but never starts left of the left
                // margin.
                const qreal x = side == FloatSide::Left ? l : std::max(left0, r - size.width());
                floats.push_back({QRectF(QPointF(x, y), size), side, item});
                return;
            }
            auto below = nextFloatBottom(y, std::max<qreal>(1, size.height()));
            if (!below)
                break;
            y = *below;
        }
        // When no fitting spot is found, the float goes at the margin on its side, at the last y
        // tried.
        floats.push_back(
            {QRectF(QPointF(side == FloatSide::Left ? left0 : right0 - size.width(), y), size), side, item});
    }

    // Appends a fragment and records the item's first fragment index and its count; an item number
    // outside the per-item tables is stored without them.
    void addFragment(Fragment f)
    {
        const int idx = int(self.m_fragments.size());
        if (f.item >= 0 && size_t(f.item) < firstFrag.size()) {
            if (fragCount[size_t(f.item)] == 0)
                firstFrag[size_t(f.item)] = idx;
            ++fragCount[size_t(f.item)];
        }
        self.m_fragments.push_back(f);
    }

    // Cuts a text item into atoms: a CJK character with the closing punctuation and blanks after
    // it, or a non-CJK run with its trailing blanks. prev carries the last character across items,
    // so the break rules see across item borders.
    void segmentText(int itemNo, const Item &it, int style, qreal maxWidth, char32_t &prev, std::vector<Atom> &atoms)
    {
        const FontInfo &fi = font(style);
        const QString &s = it.text;
        const bool lineBefore = it.startsLine();
        // An empty text still gets a zero-width atom, so the item keeps a fragment and can hold
        // the caret. It may break before only after a real character that is not opening
        // punctuation, and it leaves prev unchanged.
        if (s.isEmpty()) {
            Atom a;
            a.item = itemNo;
            a.breakBefore = prev > 1 && !isOpening(prev);
            a.lineBefore = lineBefore;
            atoms.push_back(a);
            return;
        }
        int i = 0;
        bool firstAtom = true;
        auto push = [&](int from, int to, bool breakBefore) {
            Atom a;
            a.item = itemNo;
            setSpan(a, *fi.widths, s, from, to);
            a.breakBefore = breakBefore;
            a.lineBefore = firstAtom && lineBefore;
            firstAtom = false;
            // A run is split only when it is non-CJK, longer than one code unit, and wider than
            // the whole line without its trailing blanks.
            if (a.width - a.trailing > maxWidth && a.length > 1 && !isCjk(s.at(from).unicode())) {
                splitLong(a, s, fi, maxWidth, atoms);
                return;
            }
            atoms.push_back(a);
        };
        while (i < s.size()) {
            const int start = i;
            char32_t c = s.at(i).unicode();
            int step = 1;
            // A surrogate pair is read as one code point for the break and CJK tests; the scans
            // that extend the atom test single code units.
            if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
                step = 2;
            }
            const bool bb = breakBetween(prev, c);
            if (isCjk(c) && !isSpace(c)) {
                i += step;
                // Closing punctuation and blanks stay with the character before them.
                while (i < s.size() && (isClosing(s.at(i).unicode()) || isSpace(s.at(i).unicode())))
                    ++i;
                push(start, i, bb);
                // prev becomes the atom's last code unit, which may be a blank or a closing mark.
                prev = s.at(i - 1).unicode();
                continue;
            }
            // A Latin word (or any run of non-CJK characters) with its trailing blanks.
            i += step;
            while (i < s.size()) {
                const char32_t d = s.at(i).unicode();
                // A run ends at a blank or at a CJK character that is not closing; closing CJK
                // marks stay in the run.
                if (isSpace(d) || (isCjk(d) && !isClosing(d)))
                    break;
                // Opening punctuation may start a run but never continues one, so it stays with
                // the word after it.
                if (isOpening(d) && i > start)
                    break;
                ++i;
            }
            while (i < s.size() && isSpace(s.at(i).unicode()))
                ++i;
            push(start, i, bb);
            prev = s.at(i - 1).unicode();
        }
    }

    // A word wider than the line: break it between characters, each piece filling a line.
    void splitLong(const Atom &word, const QString &s, const FontInfo &fi, qreal maxWidth, std::vector<Atom> &atoms)
    {
        // Each piece grows by one code unit while its measured width still fits, taking at least
        // one unit; e.g. with maxWidth 50 and letters 12 pixels wide, each piece holds 4 letters.
        int from = word.from;
        const int end = word.from + word.length;
        bool first = true;
        while (from < end) {
            int to = from + 1;
            while (to < end && fi.widths->metrics.horizontalAdvance(s.mid(from, to + 1 - from)) <= maxWidth)
                ++to;
            // Trailing blanks ride along with the last piece.
            if (to < end
                && std::all_of(s.begin() + to, s.begin() + end, [](QChar ch) { return isSpace(ch.unicode()); }))
                to = end;
            Atom a = word;
            setSpan(a, *fi.widths, s, from, to);
            // Later pieces always allow a break before them; only the first keeps the word's break
            // and line flags.
            a.breakBefore = first ? word.breakBefore : true;
            a.lineBefore = first && word.lineBefore;
            first = false;
            atoms.push_back(a);
            from = to;
        }
    }

    // Lays out items [start, end) of one paragraph from y and returns the y below it. Inline items
    // collect as atoms, which are flushed through layoutLines whenever a break or table interrupts
    // them.
    qreal layoutParagraph(int start, int end, qreal y)
    {
        const Document &doc = self.m_doc;
        const ParaStyle &ps = styles.paraStyle(doc.item(start).paraNo);
        const qreal left0 = self.m_margins.left();
        const qreal right0 = self.m_width - self.m_margins.right();
        const qreal textLeft = left0 + ps.leftIndent;
        // The text width stays at least 1 even when the indents exceed the page width.
        const qreal textRight = std::max(textLeft + 1, right0 - ps.rightIndent);
        const qreal maxWidth = textRight - textLeft;

        std::vector<Atom> atoms;
        atoms.reserve(size_t(end - start) * 4);
        char32_t prev = 0;
        auto flushAtoms = [&] {
            if (!atoms.empty())
                y = layoutLines(atoms, ps, textLeft, textRight, y, start);
            atoms.clear();
        };
        bool firstLine = true;
        for (int i = start; i < end; ++i) {
            const Item &it = doc.item(i);
            switch (it.kind()) {
            case ItemKind::Text:
                // Text is split against the first-line width (less the first indent) only until
                // any atom exists; items after that are split against the full width.
                segmentText(i, it, it.styleNo, maxWidth - (firstLine ? ps.firstIndent : 0), prev, atoms);
                break;
            case ItemKind::Tab: {
                Atom a;
                a.type = AtomType::Tab;
                a.item = i;
                // A tab breaks like a box; prev becomes 1, so the text after it may break before
                // it.
                a.breakBefore = prev != 0 && !isOpening(prev);
                a.lineBefore = it.startsLine();
                atoms.push_back(a);
                prev = 1;
                break;
            }
            case ItemKind::Picture:
            case ItemKind::Control: {
                Atom a;
                a.item = i;
                QSize size;
                FloatSide side = FloatSide::None;
                // Pictures may float; controls always become inline boxes.
                if (const auto *p = dynamic_cast<const PictureItem *>(&it)) {
                    size = p->displaySize();
                    side = p->floatSide;
                } else {
                    size = static_cast<const ControlItem &>(it).displaySize();
                }
                a.width = size.width();
                a.height = size.height();
                a.lineBefore = it.startsLine();
                if (side != FloatSide::None) {
                    a.type = AtomType::Float;
                    // For a float, length encodes the side: 1 left, 2 right. Floats leave prev
                    // unchanged, so the break rules see through them.
                    a.length = side == FloatSide::Left ? 1 : 2;
                } else {
                    a.type = AtomType::Box;
                    a.breakBefore = prev != 0 && !isOpening(prev);
                    prev = 1;
                }
                atoms.push_back(a);
                break;
            }
            case ItemKind::Break:
            case ItemKind::Table:
                // A break or table ends the pending atoms and takes a line of its own. prev resets
                // to 0, so the next atom has no break before it; it starts a fresh run anyway.
                flushAtoms();
                firstLine = false;
                y = layoutBlock(i, ps, textLeft, textRight, y);
                prev = 0;
                break;
            }
            if (!atoms.empty())
                firstLine = false;
        }
        flushAtoms();
        return y;
    }

    // Fills lines from atoms; returns the y below the last line.
    qreal layoutLines(
        std::vector<Atom> &atoms, const ParaStyle &ps, qreal textLeft, qreal textRight, qreal y, int paraFirst)
    {
        // x and w are relative to the line's start after the indent.
        struct Placed {
            size_t atom;
            qreal x;
            qreal w;
        };
        std::vector<Placed> placed; // one line's atoms, reused line after line
        size_t idx = 0;
        // The first-line indent applies only when the last line so far belongs to another
        // paragraph, so a paragraph that resumes after a table or break is not indented again.
        bool firstLine = self.m_lines.empty() || self.m_lines.back().paragraph != paraFirst;
        // Room beside floats is probed with the height of style 0's font, not the line's real
        // height.
        const qreal probe = font(0).ascent + font(0).descent;
        while (idx < atoms.size()) {
            // Room for this line beside the floats.
            qreal lx = textLeft, rx = textRight;
            // Steps down past floats until the room reaches 24 pixels (or the whole text width, if
            // that is narrower), at most 1000 times.
            for (int guard = 0; guard < 1000; ++guard) {
                auto [l, r] = room(y, probe, textLeft, textRight);
                lx = l;
                rx = r;
                if (rx - lx >= std::min(kMinLineRoom, textRight - textLeft))
                    break;
                auto below = nextFloatBottom(y, probe);
                if (!below)
                    break;
                y = *below;
            }
            const qreal indent = firstLine ? ps.firstIndent : 0;
            qreal avail = rx - lx - indent;

            placed.clear();
            qreal x = 0;
            size_t k = idx;
            size_t lastBreak = 0; // atom index where a break is allowed (0: none)
            size_t lastBreakPlaced = 0; // count of placed atoms at that break
            for (; k < atoms.size(); ++k) {
                Atom &a = atoms[k];
                // An item that starts a line ends the current line, unless nothing is placed yet.
                if (a.lineBefore && !placed.empty())
                    break;
                // A float is placed on the line where it is first met, and the room is recomputed
                // so the rest of this line already wraps around it; it takes no width in the line.
                // If backtracking moves it to the next line, floated keeps it from being placed
                // twice.
                if (a.type == AtomType::Float) {
                    if (!a.floated) {
                        placeFloat(
                            a.item, QSizeF(a.width, a.height), a.length == 1 ? FloatSide::Left : FloatSide::Right, y);
                        a.floated = true;
                        std::tie(lx, rx) = room(y, probe, textLeft, textRight);
                        avail = rx - lx - indent;
                    }
                    placed.push_back({k, x, 0});
                    continue;
                }
                qreal w = a.width;
                if (a.type == AtomType::Tab) {
                    // A tab reaches the next multiple of 48 from the line start plus indent, e.g.
                    // x 40 gives 8; x 47 would give 1, which is under 2, so a full stop is added
                    // for 49.
                    const qreal abs = x + indent;
                    w = kTabStop - std::fmod(abs, kTabStop);
                    if (w < 2)
                        w += kTabStop;
                }
                // The last break opportunity records both the atom and how many atoms were placed
                // before it, for backtracking.
                if (!placed.empty() && a.breakBefore) {
                    lastBreak = k;
                    lastBreakPlaced = placed.size();
                }
                // Trailing blanks may hang past avail; only the visible width must fit.
                if (!placed.empty() && x + w - a.trailing > avail) {
                    // If this atom may itself start a line, the line breaks right here.
                    if (a.breakBefore)
                        break;
                    // Otherwise the line drops back to its last break opportunity, and the atoms
                    // after it go to the next line.
                    if (lastBreak > idx && lastBreakPlaced > 0) {
                        placed.resize(lastBreakPlaced);
                        k = lastBreak;
                        break;
                    }
                    // No break opportunity since the line started: break between items.
                    if (a.item != atoms[k - 1].item)
                        break;
                }
                placed.push_back({k, x, w});
                x += w;
            }
            if (placed.empty()) {
                // Never loop forever: take at least one atom.
                placed.push_back({k, 0, atoms[k].width});
                ++k;
            }
            // The last line of the atom run gets no line spacing after it.
            y = emitLine(atoms, placed.data(), placed.size(), ps, lx, rx, indent, y, paraFirst, k >= atoms.size());
            idx = k;
            firstLine = false;
        }
        return y;
    }

    // Builds one Line from the placed atoms: it finds the ascent and descent, aligns the line
    // horizontally and turns its atoms into fragments, then returns the y of the next line.
    template <class P>
    qreal emitLine(const std::vector<Atom> &atoms, const P *placed, size_t count, const ParaStyle &ps, qreal lx,
        qreal rx, qreal indent, qreal y, int paraFirst, bool lastLine)
    {
        const Document &doc = self.m_doc;
        qreal asc = 0, desc = 0;
        bool any = false;
        // Text first, then boxes on the baseline, then the other alignments.
        for (size_t n = 0; n < count; ++n) {
            const Atom &a = atoms[placed[n].atom];
            if (a.type == AtomType::Text || a.type == AtomType::Tab) {
                const Item &it = doc.item(a.item);
                const int st = a.type == AtomType::Tab ? static_cast<const TabItem &>(it).textStyleNo : it.styleNo;
                const FontInfo &fi = font(st);
                // A shifted font widens the line, e.g. a superscript shift of -4 adds 4 to the
                // ascent it needs.
                asc = std::max(asc, fi.ascent - fi.shift);
                desc = std::max(desc, fi.descent + fi.shift);
                any = true;
            }
        }
        for (size_t n = 0; n < count; ++n) {
            const Atom &a = atoms[placed[n].atom];
            if (a.type == AtomType::Box && doc.item(a.item).vAlign == VAlign::Baseline) {
                // A baseline box stands on the baseline, so its whole height counts as ascent.
                asc = std::max(asc, a.height);
                any = true;
            }
        }
        // Other boxes grow the line only when taller than the text and baseline boxes so far.
        // Middle splits the excess, top adds it below, bottom adds it above; e.g. a 30 pixel
        // middle box on a 20 pixel line adds 5 to each.
        for (size_t n = 0; n < count; ++n) {
            const Atom &a = atoms[placed[n].atom];
            if (a.type != AtomType::Box)
                continue;
            any = true;
            const qreal h = a.height;
            const qreal total = asc + desc;
            switch (doc.item(a.item).vAlign) {
            case VAlign::Baseline:
                break;
            case VAlign::AbsMiddle:
                if (h > total) {
                    const qreal extra = h - total;
                    asc += extra / 2;
                    desc += extra - extra / 2;
                }
                break;
            case VAlign::AbsTop:
                if (h > total)
                    desc += h - total;
                break;
            case VAlign::AbsBottom:
                if (h > total)
                    asc += h - total;
                break;
            }
        }
        if (!any) {
            // A line of floats only takes no room of its own.
            bool onlyFloats = true;
            for (size_t n = 0; n < count; ++n)
                onlyFloats = onlyFloats && atoms[placed[n].atom].type == AtomType::Float;
            if (!onlyFloats) {
                const FontInfo &fi = font(0);
                asc = fi.ascent;
                desc = fi.descent;
            }
        }
        // Line height is rounded up to whole pixels; the baseline stays at the unrounded ascent.
        const qreal lineH = std::ceil(asc + desc);
        // Alignment: trailing blanks of the last atom hang.
        qreal used = 0;
        // used is the rightmost placed edge less the last atom's trailing blanks, so right and
        // centre alignment ignore those blanks.
        for (size_t n = 0; n < count; ++n)
            used = std::max(used, placed[n].x + placed[n].w);
        if (count > 0) {
            const Atom &last = atoms[placed[count - 1].atom];
            used -= last.trailing;
        }
        const qreal avail = rx - lx - indent;
        qreal shift = 0;
        // Shifts are never negative, so an overfull line starts at its left edge.
        if (ps.alignment & Qt::AlignRight)
            shift = std::max<qreal>(0, avail - used);
        else if (ps.alignment & Qt::AlignHCenter)
            shift = std::max<qreal>(0, (avail - used) / 2);
        const qreal x0 = lx + indent + shift;
        const qreal baseline = y + asc;

        Line line;
        line.top = y;
        line.height = lineH;
        line.baseline = baseline;
        line.firstFragment = int(self.m_fragments.size());
        line.paragraph = paraFirst;
        const int lineNo = int(self.m_lines.size());
        for (size_t n = 0; n < count; ++n) {
            const Atom &a = atoms[placed[n].atom];
            Fragment f;
            f.item = a.item;
            f.line = lineNo;
            const qreal x = x0 + placed[n].x;
            switch (a.type) {
            case AtomType::Text: {
                const Item &it = doc.item(a.item);
                const FontInfo &fi = font(it.styleNo);
                // Neighbouring pieces of one item on one line form one fragment.
                if (!self.m_fragments.empty() && n > 0 && self.m_fragments.back().line == lineNo
                    && self.m_fragments.back().item == a.item && atoms[placed[n - 1].atom].type == AtomType::Text
                    && self.m_fragments.back().from + self.m_fragments.back().length == a.from) {
                    // Merging needs contiguous text ranges, e.g. atoms [0,5) and [5,9) of one item
                    // become one fragment [0,9).
                    Fragment &b = self.m_fragments.back();
                    b.length += a.length;
                    b.rect.setRight(x + placed[n].w);
                    continue;
                }
                f.from = a.from;
                f.length = a.length;
                // A shifted style moves the fragment's baseline, and its rectangle spans that
                // font's ascent and descent around it.
                f.baseline = baseline + fi.shift;
                f.rect = QRectF(x, f.baseline - fi.ascent, placed[n].w, fi.ascent + fi.descent);
                break;
            }
            case AtomType::Tab: {
                const int st = static_cast<const TabItem &>(doc.item(a.item)).textStyleNo;
                const FontInfo &fi = font(st);
                f.baseline = baseline;
                f.rect = QRectF(x, baseline - fi.ascent, placed[n].w, fi.ascent + fi.descent);
                break;
            }
            case AtomType::Box: {
                qreal top = baseline - a.height;
                switch (doc.item(a.item).vAlign) {
                case VAlign::Baseline:
                    break;
                case VAlign::AbsMiddle:
                    top = y + (lineH - a.height) / 2;
                    break;
                case VAlign::AbsTop:
                    top = y;
                    break;
                case VAlign::AbsBottom:
                    top = y + lineH - a.height;
                    break;
                }
                // Box positions are rounded to whole pixels; width and height stay as measured.
                f.rect = QRectF(std::round(x), std::round(top), a.width, a.height);
                f.baseline = baseline;
                break;
            }
            case AtomType::Float: {
                // Floats belong to no line (line -1); the fragment takes its rectangle from the
                // most recently placed float of that item.
                f.line = -1;
                for (auto it = floats.rbegin(); it != floats.rend(); ++it)
                    if (it->item == a.item) {
                        f.rect = it->rect;
                        break;
                    }
                break;
            }
            }
            addFragment(f);
        }
        line.fragmentCount = int(self.m_fragments.size()) - line.firstFragment;
        self.m_lines.push_back(line);
        // Each text line gets -1 in lineTable, keeping it parallel to m_lines.
        lineTable.push_back(-1);
        return y + lineH + (lastLine ? 0 : ps.lineSpacing);
    }

    // Lays out a break or a table as one line holding one fragment, spanning the room beside
    // floats at y.
    qreal layoutBlock(int itemNo, const ParaStyle &ps, qreal textLeft, qreal textRight, qreal y)
    {
        const Document &doc = self.m_doc;
        const Item &it = doc.item(itemNo);
        qreal lx = textLeft, rx = textRight;
        std::tie(lx, rx) = room(y, 1, textLeft, textRight);
        Line line;
        line.top = y;
        line.firstFragment = int(self.m_fragments.size());
        line.paragraph = itemNo;
        // The line's paragraph is the item that starts the paragraph, found by walking back from
        // itemNo.
        for (int i = itemNo; i > 0 && !doc.item(i).startsParagraph(); --i)
            line.paragraph = i - 1;
        const int lineNo = int(self.m_lines.size());
        Fragment f;
        f.item = itemNo;
        f.line = lineNo;
        int tableIndex = -1;
        if (const auto *b = dynamic_cast<const BreakItem *>(&it)) {
            // A break has 5 pixels of blank above and below its thickness, e.g. a 1 pixel break
            // takes 11 pixels; thicknesses below 1 count as 1.
            const qreal h = kBreakGap * 2 + std::max(1, b->width);
            line.height = h;
            f.rect = QRectF(lx, y, rx - lx, h);
        } else {
            const auto &t = static_cast<const TableItem &>(it);
            tableIndex = int(tables.size());
            tables.push_back(layoutTable(itemNo, t, ps, lx, rx, y));
            f.rect = tables.back().rect;
            line.height = f.rect.height();
            // tableOfItem is what lets cellRect and cellLayout find this table's box by item
            // number.
            if (size_t(itemNo) < tableOfItem.size())
                tableOfItem[size_t(itemNo)] = tableIndex;
        }
        // A block line's baseline is its bottom edge.
        line.baseline = y + line.height;
        f.baseline = line.baseline;
        addFragment(f);
        line.fragmentCount = 1;
        self.m_lines.push_back(line);
        lineTable.push_back(tableIndex);
        return y + line.height;
    }

    // Sizes the columns, lays out each cell as its own Layout and stacks the rows, returning the
    // box in page coordinates.
    TableBox layoutTable(int itemNo, const TableItem &t, const ParaStyle &ps, qreal lx, qreal rx, qreal y)
    {
        TableBox box;
        box.item = itemNo;
        const int rows = t.rowCount(), cols = t.colCount();
        const qreal avail = std::max<qreal>(1, rx - lx);
        const qreal bw = std::max(0, t.borderWidth);
        // A column's wanted width is the largest bestWidth among its cells; 0 means automatic.
        std::vector<qreal> best(size_t(cols), 0);
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r)
                best[size_t(c)] = std::max<qreal>(best[size_t(c)], t.cell(r, c).bestWidth);
        qreal fixed = 0;
        int autoCols = 0;
        for (qreal b : best) {
            fixed += b;
            autoCols += b <= 0 ? 1 : 0;
        }
        // Table width: its own bestWidth capped at the room; else, when every column has a set
        // width, their sum plus both outer borders; else the full room.
        qreal tw;
        if (t.bestWidth > 0)
            tw = std::min<qreal>(t.bestWidth, avail);
        else if (autoCols == 0 && cols > 0)
            tw = std::min(avail, fixed + 2 * bw);
        else
            tw = avail;
        // The inner width leaves out the two outer borders but is at least one pixel per column.
        const qreal inner = std::max<qreal>(cols, tw - 2 * bw);
        box.colW.assign(size_t(cols), 0);
        if (autoCols > 0) {
            // Columns with a set width shrink in proportion only if together they exceed the inner
            // width; automatic columns share the rest equally, e.g. inner 300 with one column set
            // to 100 and two automatic ones gives 100 each.
            const qreal scale = fixed > inner ? inner / fixed : 1;
            const qreal rest = std::max<qreal>(0, inner - fixed * scale);
            for (int c = 0; c < cols; ++c)
                box.colW[size_t(c)] = best[size_t(c)] > 0 ? best[size_t(c)] * scale : rest / autoCols;
        } else if (cols > 0) {
            // When every column has a set width, they scale to the inner width, e.g. 100 and 200
            // in an inner width of 150 become 50 and 100.
            for (int c = 0; c < cols; ++c)
                box.colW[size_t(c)] = best[size_t(c)] * inner / fixed;
        }
        // Whole pixels; the rounding remainder goes to the last column so the table keeps its width.
        qreal sum = 0;
        for (auto &w : box.colW) {
            w = std::floor(w);
            sum += w;
        }
        // The remainder goes to the last column only when there are automatic columns or the table
        // has its own bestWidth; otherwise the floored widths stand.
        if (cols > 0 && (autoCols > 0 || t.bestWidth > 0))
            box.colW.back() += std::max<qreal>(0, std::floor(inner) - sum);
        qreal x0 = lx;
        if (ps.alignment & Qt::AlignRight)
            x0 = rx - tw;
        else if (ps.alignment & Qt::AlignHCenter)
            x0 = lx + (avail - tw) / 2;
        x0 = std::round(x0);
        qreal cx = x0 + bw;
        for (int c = 0; c < cols; ++c) {
            box.colX.push_back(cx);
            cx += box.colW[size_t(c)];
        }
        const qreal pad = std::max(0, t.cellPadding);
        const qreal cb = std::max(0, t.cellBorderWidth);
        box.cells.resize(size_t(rows * cols));
        box.cellOrigin.resize(size_t(rows * cols));
        qreal cy = y + bw;
        for (int r = 0; r < rows; ++r) {
            qreal rowH = 0;
            for (int c = 0; c < cols; ++c) {
                const TableCell &cell = t.cell(r, c);
                // Cell content width leaves out padding on both sides and one cell border width,
                // with a minimum of 1.
                const int cw = std::max(1, int(box.colW[size_t(c)] - 2 * pad - cb));
                auto cl = std::make_unique<Layout>(cell.doc(), cw);
                // Row height is the tallest cell content plus padding and border, or the largest
                // bestHeight, rounded up afterwards.
                rowH = std::max({rowH, qreal(cl->height()) + 2 * pad + cb, qreal(cell.bestHeight)});
                box.cells[size_t(r * cols + c)] = std::move(cl);
            }
            rowH = std::ceil(rowH);
            for (int c = 0; c < cols; ++c) {
                const TableCell &cell = t.cell(r, c);
                const Layout &cl = *box.cells[size_t(r * cols + c)];
                // Content starts below the top padding and half the cell border; free room moves
                // it down for centre or bottom alignment, never up.
                qreal oy = cy + pad + cb / 2;
                const qreal free = rowH - 2 * pad - cb - cl.height();
                if (cell.vAlign & Qt::AlignVCenter)
                    oy += std::max<qreal>(0, free / 2);
                else if (cell.vAlign & Qt::AlignBottom)
                    oy += std::max<qreal>(0, free);
                box.cellOrigin[size_t(r * cols + c)] = QPointF(box.colX[size_t(c)] + pad + cb / 2, std::round(oy));
            }
            box.rowY.push_back(cy);
            box.rowH.push_back(rowH);
            cy += rowH;
        }
        // The width is derived again from the columns, since floored column widths may add up to
        // less than tw.
        box.rect = QRectF(x0, y, tw, cy - y + bw);
        if (cols > 0)
            box.rect.setWidth(box.colX.back() + box.colW.back() + bw - x0);
        return box;
    }

    // Walks paragraphs in order: each runs from an item flagged Paragraph to the next such item,
    // and item 0 begins the first whatever its flag. Space before and after comes from the first
    // item's paragraph style.
    void build()
    {
        const Document &doc = self.m_doc;
        const int n = doc.itemCount();
        firstFrag.assign(size_t(n), 0);
        fragCount.assign(size_t(n), 0);
        tableOfItem.assign(size_t(n), -1);
        const qreal left0 = self.m_margins.left();
        const qreal right0 = self.m_width - self.m_margins.right();
        qreal y = self.m_margins.top();
        int i = 0;
        int lastBoxedEnd = -1;
        while (i < n) {
            int end = i + 1;
            while (end < n && !doc.item(end).startsParagraph())
                ++end;
            const ParaStyle &ps = styles.paraStyle(doc.item(i).paraNo);
            y += ps.spaceBefore;
            const qreal top = y;
            y = layoutParagraph(i, end, y);
            ParaBox pb;
            pb.paraNo = doc.item(i).paraNo;
            // The rectangle spans the indented text width plus the border offsets, from the
            // paragraph top to its bottom, without spaceAfter.
            pb.rect = QRectF(QPointF(left0 + ps.leftIndent - ps.border.offsetLeft, top - ps.border.offsetTop),
                QPointF(right0 - ps.rightIndent + ps.border.offsetRight, y + ps.border.offsetBottom));
            if (ps.border.width > 0 || ps.background.isValid()) {
                // Neighbouring paragraphs of one style share one border and background.
                if (lastBoxedEnd == i && !paras.empty() && paras.back().paraNo == pb.paraNo)
                    paras.back().rect.setBottom(pb.rect.bottom());
                else
                    paras.push_back(pb);
                // lastBoxedEnd records where the last boxed paragraph ended, so only directly
                // adjacent paragraphs merge; an unboxed paragraph between them breaks the chain.
                lastBoxedEnd = end;
            }
            y += ps.spaceAfter;
            i = end;
        }
        // Floats may hang below the last line, so the bottom covers them too.
        bottom = y;
        for (const FloatBox &f : floats)
            bottom = std::max(bottom, f.rect.bottom());
    }

    void paintFragment(QPainter &p, const Fragment &f, const PaintOptions &opt) const;
    void paintTable(QPainter &p, const TableBox &box, const QRect &clip, const PaintOptions &opt) const;
};

// All layout work happens here; a width under 1 counts as 1.
Layout::Layout(const Document &doc, int width, const QMargins &margins)
    : m_doc(doc), m_width(std::max(1, width)), m_margins(margins), m_impl(std::make_unique<Impl>(*this))
{
    m_impl->build();
}

Layout::~Layout() = default;

int Layout::height() const
{
    // The bottom is rounded up and the bottom margin added.
    return int(std::ceil(m_impl->bottom)) + m_margins.bottom();
}

std::vector<QRect> Layout::itemRects(int i) const
{
    std::vector<QRect> out;
    if (i < 0 || size_t(i) >= m_impl->fragCount.size())
        return out;
    const int first = m_impl->firstFrag[size_t(i)];
    const int count = m_impl->fragCount[size_t(i)];
    // Fragments of an item are consecutive except when a float sits between its pieces.
    int seen = 0;
    // Scans on from the first fragment until count fragments of the item have been found.
    for (int k = first; k < int(m_fragments.size()) && seen < count; ++k)
        if (m_fragments[size_t(k)].item == i) {
            out.push_back(m_fragments[size_t(k)].rect.toAlignedRect());
            ++seen;
        }
    return out;
}

// Union of all the item's rectangles; an item with none gives a null rect.
QRect Layout::itemRect(int i) const
{
    QRect r;
    for (const QRect &q : itemRects(i))
        r = r.isNull() ? q : r.united(q);
    return r;
}

int Layout::lineOfItem(int i) const
{
    // Float fragments have line -1 and are skipped, so an item with only a float fragment reports
    // no line.
    if (i < 0 || size_t(i) >= m_impl->fragCount.size() || m_impl->fragCount[size_t(i)] == 0)
        return -1;
    const int first = m_impl->firstFrag[size_t(i)];
    for (int k = first; k < int(m_fragments.size()); ++k)
        if (m_fragments[size_t(k)].item == i && m_fragments[size_t(k)].line >= 0)
            return m_fragments[size_t(k)].line;
    return -1;
}

int Layout::lineAtY(int y) const
{
    if (m_lines.empty())
        return -1;
    auto it
        = std::upper_bound(m_lines.begin(), m_lines.end(), qreal(y), [](qreal v, const Line &l) { return v < l.top; });
    if (it == m_lines.begin())
        return 0;
    return int(it - m_lines.begin()) - 1;
}

int Layout::itemAtY(int y) const
{
    // With no lines, an empty document gives -1 and any other gives item 0.
    const int l = lineAtY(y);
    if (l < 0)
        return m_doc.isEmpty() ? -1 : 0;
    const Line &line = m_lines[size_t(l)];
    for (int k = line.firstFragment; k < line.firstFragment + line.fragmentCount; ++k)
        if (m_fragments[size_t(k)].line == l)
            return m_fragments[size_t(k)].item;
    // When no fragment of the line has a line number, the first fragment's item is used, or the
    // paragraph item of an empty line.
    return line.fragmentCount > 0 ? m_fragments[size_t(line.firstFragment)].item : line.paragraph;
}

int Layout::itemAt(const QPoint &p) const
{
    // Floats are tested first because they belong to no line; inside the line only rectangles that
    // contain the point count, so a point in a gap gives -1.
    for (const auto &f : m_impl->floats)
        if (f.rect.contains(p))
            return f.item;
    const int l = lineAtY(p.y());
    if (l < 0)
        return -1;
    const Line &line = m_lines[size_t(l)];
    for (int k = line.firstFragment; k < line.firstFragment + line.fragmentCount; ++k) {
        const Fragment &f = m_fragments[size_t(k)];
        if (f.line >= 0 && f.rect.contains(p))
            return f.item;
    }
    return -1;
}

Caret Layout::caretAt(const QPoint &p) const
{
    const int l = lineAtY(p.y());
    if (l < 0)
        return {};
    const Line &line = m_lines[size_t(l)];
    const Fragment *best = nullptr;
    // Takes the first in-line fragment whose right edge lies past x, or else the last one; a line
    // with none gives the start of its paragraph.
    for (int k = line.firstFragment; k < line.firstFragment + line.fragmentCount; ++k) {
        const Fragment &f = m_fragments[size_t(k)];
        if (f.line < 0)
            continue;
        best = &f;
        if (p.x() < f.rect.right())
            break;
    }
    if (!best)
        return {line.paragraph, 0};
    const Item &it = m_doc.item(best->item);
    // A non-text item gives offset 0 or 1, depending on which half of it was hit.
    if (it.kind() != ItemKind::Text)
        return {best->item, p.x() < best->rect.center().x() ? 0 : 1};
    const QFontMetricsF fm(m_doc.styles()->textStyle(it.styleNo).font());
    const qreal rel = p.x() - best->rect.left();
    // Only between whole characters: never inside a surrogate pair or an accented letter.
    const QString piece = it.text.mid(best->from, best->length);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
    int off = 0;
    qreal before = 0;
    for (qsizetype n = characters.toNextBoundary(); n > 0; n = characters.toNextBoundary()) {
        const qreal w = fm.horizontalAdvance(piece.left(n));
        // The caret moves past a grapheme cluster when the point lies beyond the cluster's
        // midpoint, e.g. a first cluster 10 wide puts x 4 before it and x 6 after it.
        if (rel < (w + before) / 2)
            break;
        off = int(n);
        before = w;
    }
    // The offset is turned back from the piece into the item's whole text.
    return {best->item, best->from + off};
}

QRect Layout::caretRect(const Caret &c) const
{
    // An unknown item, or one without fragments, gives a 1x16 caret at the top-left margin.
    if (c.item < 0 || size_t(c.item) >= m_impl->fragCount.size() || m_impl->fragCount[size_t(c.item)] == 0) {
        const int top = m_margins.top();
        return QRect(m_margins.left(), top, 1, 16);
    }
    const Item &it = m_doc.item(c.item);
    const Fragment *hit = nullptr;
    for (int k = m_impl->firstFrag[size_t(c.item)]; k < int(m_fragments.size()); ++k) {
        const Fragment &f = m_fragments[size_t(k)];
        if (f.item != c.item)
            continue;
        hit = &f;
        // For text, the first fragment whose end reaches the offset holds the caret, so an offset
        // at a fragment's end stays on that fragment, not at the next line's start.
        if (it.kind() != ItemKind::Text || c.offset <= f.from + f.length)
            break;
    }
    if (!hit)
        return {};
    // In-line fragments take the full top and height of their line; floats use their own
    // rectangle.
    const qreal top = hit->line >= 0 ? m_lines[size_t(hit->line)].top : hit->rect.top();
    const qreal h = hit->line >= 0 ? m_lines[size_t(hit->line)].height : hit->rect.height();
    qreal x = hit->rect.left();
    if (it.kind() == ItemKind::Text) {
        const QFontMetricsF fm(m_doc.styles()->textStyle(it.styleNo).font());
        x += fm.horizontalAdvance(it.text.mid(hit->from, std::clamp(c.offset - hit->from, 0, hit->length)));
    } else if (c.offset > 0) {
        x = hit->rect.right();
    }
    return QRectF(x, top, 1, h).toAlignedRect();
}

bool Layout::cellAt(const QPoint &p, int *item, int *row, int *col) const
{
    // Searches the top-level tables only; each output is written only when its pointer is
    // non-null. A point on a table's outer border but outside every cell gives false.
    for (const TableBox &b : m_impl->tables) {
        if (!b.rect.contains(p))
            continue;
        for (size_t r = 0; r < b.rowY.size(); ++r)
            for (size_t c = 0; c < b.colX.size(); ++c)
                if (QRectF(b.colX[c], b.rowY[r], b.colW[c], b.rowH[r]).contains(p)) {
                    if (item)
                        *item = b.item;
                    if (row)
                        *row = int(r);
                    if (col)
                        *col = int(c);
                    return true;
                }
    }
    return false;
}

QRect Layout::cellRect(int itemNo, int row, int col) const
{
    if (itemNo < 0 || size_t(itemNo) >= m_impl->tableOfItem.size() || m_impl->tableOfItem[size_t(itemNo)] < 0)
        return {};
    const TableBox &b = m_impl->tables[size_t(m_impl->tableOfItem[size_t(itemNo)])];
    if (row < 0 || size_t(row) >= b.rowY.size() || col < 0 || size_t(col) >= b.colX.size())
        return {};
    return QRectF(b.colX[size_t(col)], b.rowY[size_t(row)], b.colW[size_t(col)], b.rowH[size_t(row)]).toAlignedRect();
}

const Layout *Layout::cellLayout(int itemNo, int row, int col) const
{
    if (itemNo < 0 || size_t(itemNo) >= m_impl->tableOfItem.size() || m_impl->tableOfItem[size_t(itemNo)] < 0)
        return nullptr;
    const TableBox &b = m_impl->tables[size_t(m_impl->tableOfItem[size_t(itemNo)])];
    if (row < 0 || size_t(row) >= b.rowY.size() || col < 0 || size_t(col) >= b.colX.size())
        return nullptr;
    // Cells are stored row-major, with one Layout per cell.
    return b.cells[size_t(row) * b.colX.size() + size_t(col)].get();
}

std::vector<ControlPlacement> Layout::controls() const
{
    std::vector<ControlPlacement> out;
    // Control fragments of this layout come first, then the controls inside table cells, nested to
    // any depth. Their rectangles are moved by the cell origin, and their item becomes the table's
    // item number.
    for (const Fragment &f : m_fragments) {
        if (m_doc.itemKind(f.item) != ItemKind::Control)
            continue;
        if (QWidget *w = m_doc.itemControl(f.item))
            out.push_back({w, f.rect.toAlignedRect(), f.item});
    }
    for (const TableBox &b : m_impl->tables)
        for (size_t k = 0; k < b.cells.size(); ++k) {
            const QPoint origin = b.cellOrigin[k].toPoint();
            for (ControlPlacement cp : b.cells[k]->controls()) {
                cp.rect.translate(origin);
                cp.item = b.item;
                out.push_back(cp);
            }
        }
    return out;
}

std::vector<int> Layout::paginate(int pageHeight) const
{
    // Returns the page top offsets, starting with 0; a page height of 0 or less gives a single
    // page.
    std::vector<int> tops {0};
    if (pageHeight <= 0)
        return tops;
    const int total = height();
    int pageTop = 0;
    auto unit = [&](qreal top, qreal bottom) {
        const int t = int(std::floor(top));
        const int b = int(std::ceil(bottom));
        if (b - pageTop <= pageHeight)
            return;
        if (t > pageTop) {
            pageTop = t;
            tops.push_back(pageTop);
        }
        while (b - pageTop > pageHeight && pageTop + pageHeight < total) {
            pageTop += pageHeight;
            tops.push_back(pageTop);
        }
    };
    for (size_t l = 0; l < m_lines.size(); ++l) {
        const Line &line = m_lines[l];
        const int t = m_impl->lineTable[l];
        // Tables split between rows; the first row takes in the table's top border and the last
        // its bottom border.
        if (t >= 0) {
            const TableBox &b = m_impl->tables[size_t(t)];
            for (size_t r = 0; r < b.rowY.size(); ++r) {
                const qreal top = r == 0 ? b.rect.top() : b.rowY[r];
                const qreal bottom = r + 1 == b.rowY.size() ? b.rect.bottom() : b.rowY[r] + b.rowH[r];
                unit(top, bottom);
            }
            if (b.rowY.empty())
                unit(line.top, line.top + line.height);
        } else {
            unit(line.top, line.top + line.height);
        }
    }
    return tops;
}

// --- painting ---------------------------------------------------------------------------------

namespace {

// Paints a control into rect: the image from opt.controlImage when it gives one, a nested RichView
// from its own layout, or else the widget rendered into a transparent image.
void renderWidget(QPainter &p, QWidget *w, const QRect &rect, const PaintOptions &opt)
{
    if (opt.controlImage) {
        const QImage img = opt.controlImage(w);
        if (!img.isNull()) {
            // The image is drawn at its own size, not scaled to rect.
            p.drawImage(QRect(rect.topLeft(), img.size()), img);
            return;
        }
    }
    if (auto *view = qobject_cast<RichView *>(w)) {
        // A nested page prints whole, from its own layout.
        const Layout &inner = view->layout();
        p.save();
        p.setClipRect(rect, Qt::IntersectClip);
        p.fillRect(rect, view->viewport()->palette().color(QPalette::Base));
        p.translate(rect.topLeft());
        PaintOptions nested = opt;
        // A nested page paints without its selection and caret.
        nested.paintSelection = false;
        nested.paintCaret = false;
        // The whole height of the inner layout is passed; the painter's clip rect limits drawing
        // to rect.
        inner.paint(p, QRect(0, 0, rect.width(), std::max(rect.height(), inner.height())), nested);
        p.restore();
        return;
    }
    QImage img(rect.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    p.drawImage(rect.topLeft(), img);
}

} // namespace

// Draws one in-line fragment by its item's kind; tabs and tables draw nothing here, since table
// boxes are painted by paintTable.
void Layout::Impl::paintFragment(QPainter &p, const Fragment &f, const PaintOptions &opt) const
{
    const Document &doc = self.m_doc;
    const Item &it = doc.item(f.item);
    switch (it.kind()) {
    case ItemKind::Text: {
        const TextStyle &ts = styles.textStyle(it.styleNo);
        if (ts.background.isValid())
            p.fillRect(f.rect, ts.background);
        p.setFont(ts.font());
        p.setPen(ts.color);
        // Text is drawn at the fragment's baseline, which already includes any super- or subscript
        // shift.
        p.drawText(QPointF(f.rect.left(), f.baseline), it.text.mid(f.from, f.length));
        break;
    }
    case ItemKind::Tab:
        break;
    case ItemKind::Picture: {
        const auto &pic = static_cast<const PictureItem &>(it);
        // pixels() may run a picture's loader here, on its first paint.
        if (const QImage &img = pic.pixels(); !img.isNull())
            p.drawImage(f.rect, img);
        break;
    }
    case ItemKind::Control:
        if (opt.paintControls)
            if (QWidget *w = static_cast<const ControlItem &>(it).widget())
                renderWidget(p, w, f.rect.toAlignedRect(), opt);
        break;
    case ItemKind::Break: {
        const auto &b = static_cast<const BreakItem &>(it);
        QPen pen(b.color);
        pen.setWidth(std::max(1, b.width));
        pen.setStyle(b.lineStyle == LineStyle::Dotted ? Qt::DotLine
                : b.lineStyle == LineStyle::Dashed    ? Qt::DashLine
                                                      : Qt::SolidLine);
        p.setPen(pen);
        // The line runs across the middle of the break's rectangle, leaving the gaps above and
        // below.
        const qreal y = f.rect.center().y();
        p.drawLine(QPointF(f.rect.left(), y), QPointF(f.rect.right(), y));
        break;
    }
    case ItemKind::Table:
        break;
    }
}

// Fills the table background, then does each visible row's cells: background, content layout
// translated to the cell origin and clipped to the cell, and the chosen border lines. The outer
// border comes last, over all cells.
void Layout::Impl::paintTable(QPainter &p, const TableBox &b, const QRect &clip, const PaintOptions &opt) const
{
    const auto &t = static_cast<const TableItem &>(self.m_doc.item(b.item));
    if (t.color.isValid())
        p.fillRect(b.rect, t.color);
    const int cols = int(b.colX.size());
    for (size_t r = 0; r < b.rowY.size(); ++r) {
        // Rows wholly outside the clip are skipped.
        if (b.rowY[r] > clip.bottom() || b.rowY[r] + b.rowH[r] < clip.top())
            continue;
        for (int c = 0; c < cols; ++c) {
            const TableCell &cell = t.cell(int(r), c);
            const QRectF rc(b.colX[size_t(c)], b.rowY[r], b.colW[size_t(c)], b.rowH[r]);
            if (cell.color.isValid())
                p.fillRect(rc, cell.color);
            const size_t k = r * size_t(cols) + size_t(c);
            p.save();
            p.setClipRect(rc, Qt::IntersectClip);
            p.translate(b.cellOrigin[k]);
            const Layout &cl = *b.cells[k];
            // The whole cell layout is painted; the cell clip limits it.
            cl.paint(p, QRect(0, 0, cl.width(), cl.height()), opt);
            p.restore();
            if (t.cellBorderWidth > 0) {
                QPen pen(t.cellBorderColor);
                pen.setWidth(t.cellBorderWidth);
                p.setPen(pen);
                const CellBorders &vb = cell.visibleBorders;
                if (vb.left)
                    p.drawLine(rc.topLeft(), rc.bottomLeft());
                if (vb.top)
                    p.drawLine(rc.topLeft(), rc.topRight());
                if (vb.right)
                    p.drawLine(rc.topRight(), rc.bottomRight());
                if (vb.bottom)
                    p.drawLine(rc.bottomLeft(), rc.bottomRight());
            }
        }
    }
    if (t.borderWidth > 0) {
        QPen pen(t.borderColor);
        pen.setWidth(t.borderWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The outer rectangle is inset by half the pen width, so the stroke stays inside the table
        // box.
        const qreal h = t.borderWidth / 2.0;
        p.drawRect(b.rect.adjusted(h, h, -h, -h));
    }
}

// Paints in layers: paragraph backgrounds and borders, the selection highlight, floats, then the
// lines from the one at the clip top, and the caret last.
void Layout::paint(QPainter &p, const QRect &clip, const PaintOptions &opt) const
{
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const ParaBox &pb : m_impl->paras) {
        if (!pb.rect.intersects(clip))
            continue;
        const ParaStyle &ps = m_impl->styles.paraStyle(pb.paraNo);
        if (ps.background.isValid())
            p.fillRect(pb.rect, ps.background);
        if (ps.border.width > 0) {
            QPen pen(ps.border.color);
            pen.setWidth(ps.border.width);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(pb.rect);
        }
    }
    // Selection behind the text.
    const Document &doc = m_doc;
    if (opt.paintSelection && doc.hasSelection()) {
        const Caret a = doc.selectionStart();
        const Caret b = doc.selectionEnd();
        const QColor hl(51, 153, 255, 90);
        for (const Fragment &f : m_fragments) {
            // Fragments of items from the selection's start item to its end item are highlighted,
            // text fragments only over their selected character range.
            if (f.item < a.item || f.item > b.item || !f.rect.intersects(clip))
                continue;
            QRectF r = f.rect;
            const Item &it = doc.item(f.item);
            if (it.kind() == ItemKind::Text) {
                // E.g. a fragment [10,20) in the start item with the selection starting at 15
                // highlights [15,20).
                const int s = f.item == a.item ? std::max(a.offset, f.from) : f.from;
                const int e = f.item == b.item ? std::min(b.offset, f.from + f.length) : f.from + f.length;
                if (e <= s)
                    continue;
                const QFontMetricsF fm(m_impl->styles.textStyle(it.styleNo).font());
                r.setLeft(f.rect.left() + fm.horizontalAdvance(it.text.mid(f.from, s - f.from)));
                r.setWidth(fm.horizontalAdvance(it.text.mid(s, e - s)));
            } else if ((f.item == a.item && a.offset > 0) || (f.item == b.item && b.offset == 0)) {
                continue;
            }
            p.fillRect(r, hl);
        }
    }
    for (const FloatBox &f : m_impl->floats)
        if (f.rect.intersects(clip)) {
            const auto *pic = doc.itemAs<PictureItem>(f.item);
            // Only picture floats are drawn here; the line loop below skips float fragments.
            if (pic && !pic->pixels().isNull())
                p.drawImage(f.rect, pic->pixels());
        }
    // Drawing starts at the line holding the clip top and stops at the first line starting below
    // the clip.
    int l = std::max(0, lineAtY(clip.top()));
    for (; l < int(m_lines.size()); ++l) {
        const Line &line = m_lines[size_t(l)];
        if (line.top > clip.bottom())
            break;
        // A table line paints its whole box through paintTable instead of its single fragment.
        if (m_impl->lineTable[size_t(l)] >= 0) {
            m_impl->paintTable(p, m_impl->tables[size_t(m_impl->lineTable[size_t(l)])], clip, opt);
            continue;
        }
        for (int k = line.firstFragment; k < line.firstFragment + line.fragmentCount; ++k) {
            const Fragment &f = m_fragments[size_t(k)];
            if (f.line >= 0 && f.rect.intersects(clip))
                m_impl->paintFragment(p, f, opt);
        }
    }
    if (opt.paintCaret) {
        const QRect c = caretRect(doc.caret());
        p.fillRect(c, Qt::black);
    }
    p.restore();
}

} // namespace rv
