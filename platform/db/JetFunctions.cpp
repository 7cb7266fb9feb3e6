// SQL functions beyond SQLite's own that the client's statements call (val, cdate, iif, last,
// now), each with the meaning those statements were written for.
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/db/Statement.h"

#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <sqlite3.h>

namespace db::detail {
namespace {

// Val(): the number at the start of a text, blanks ignored anywhere; 0 when there is none.
double valOf(const QString &text)
{
    // Blanks are dropped before parsing, so " 1 2.5" reads as 12.5 and "- 3" as -3.
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            s += c;
    }
    // A "&H" prefix reads the hex digits up to the first other character: "&HFF" gives 255, "&H1G"
    // gives 1; when they don't parse as a 64-bit number, the result is 0.
    if (s.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        int i = 2;
        while (i < s.size() && std::isxdigit(s.at(i).toLatin1()))
            ++i;
        bool ok = false;
        const qlonglong v = s.mid(2, i - 2).toLongLong(&ok, 16);
        return ok ? static_cast<double>(v) : 0;
    }
    int i = 0;
    // An optional sign, the whole digits, then an optional fraction; only ASCII digits count, so
    // other scripts' digits end the number.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const int digitsStart = i;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128)
        ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128)
            ++i;
    }
    // No digits at all, or a lone ".", is no number: "-", "." and "abc" give 0, while ".5" gives
    // 0.5.
    if (i == digitsStart || (i == digitsStart + 1 && s[digitsStart] == '.'))
        return 0;
    int end = i;
    // An exponent counts only with at least one digit: "1.5e2x" reads as 150, but "1e" stops
    // before the e and reads as 1. D works as E.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        int j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        const int expStart = j;
        while (j < s.size() && s[j].isDigit() && s[j].unicode() < 128)
            ++j;
        if (j > expStart)
            end = j;
    }
    QString num = s.left(end);
    num.replace(QRegularExpression(QStringLiteral("[dD]")), QStringLiteral("e"));
    return num.toDouble();
}

QString textArg(sqlite3_value *v)
{
    // The byte count is asked for after the text, so it measures the UTF-8 form just produced;
    // passing it keeps any embedded NUL characters.
    const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return t ? QString::fromUtf8(t, sqlite3_value_bytes(v)) : QString();
}

void fnVal(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // Numbers pass through unchanged, an integer staying an integer; NULL stays NULL; text and
    // blobs are read through valOf as a double.
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        sqlite3_result_value(ctx, argv[0]);
        return;
    default:
        sqlite3_result_double(ctx, valOf(textArg(argv[0])));
    }
}

void fnCDate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    switch (sqlite3_value_type(argv[0])) {
    // A number is already a day number; text is tried first as a date, then as a plain number such
    // as "45000.5", and anything else raises the statement's error.
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
        return;
    case SQLITE_TEXT: {
        const QDateTime dt = base::parseDateText(textArg(argv[0]));
        if (dt.isValid()) {
            sqlite3_result_double(ctx, base::toJetDay(dt));
            return;
        }
        bool ok = false;
        const double d = textArg(argv[0]).trimmed().toDouble(&ok);
        if (ok) {
            sqlite3_result_double(ctx, d);
            return;
        }
        sqlite3_result_error(ctx, "Data type mismatch in criteria expression.", -1);
        return;
    }
    // NULL and blobs give NULL.
    default:
        sqlite3_result_null(ctx);
    }
}

void fnIif(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    bool cond = false;
    // Text is true when it reads as a nonzero number, so "abc" and "0" are both false; NULL is
    // false. The chosen argument's value is returned as is.
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        cond = false;
        break;
    case SQLITE_TEXT:
        cond = valOf(textArg(argv[0])) != 0;
        break;
    default:
        cond = sqlite3_value_double(argv[0]) != 0;
    }
    sqlite3_result_value(ctx, cond ? argv[1] : argv[2]);
}

void fnNow(sqlite3_context *ctx, int, sqlite3_value **)
{
    // Not registered as deterministic: each call reads the clock, so SQLite must not reuse one
    // result for another call.
    sqlite3_result_double(ctx, base::toJetDay(base::now()));
}

// Per-group state of last(), kept in SQLite's aggregate memory, which starts zeroed, so value is
// null before the first row.
struct LastState {
    sqlite3_value *value;
};

void lastStep(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // Each row replaces the kept copy, freeing the one before, so the group's last row in scan
    // order wins; a null context (no memory) skips the row.
    auto *st = static_cast<LastState *>(sqlite3_aggregate_context(ctx, sizeof(LastState)));
    if (!st)
        return;
    if (st->value)
        sqlite3_value_free(st->value);
    st->value = sqlite3_value_dup(argv[0]);
}

void lastFinal(sqlite3_context *ctx)
{
    // A size of 0 allocates nothing: a group with no rows has no state and yields NULL. The result
    // copies the value, so it is freed right after.
    auto *st = static_cast<LastState *>(sqlite3_aggregate_context(ctx, 0));
    if (st && st->value) {
        sqlite3_result_value(ctx, st->value);
        sqlite3_value_free(st->value);
        st->value = nullptr;
    } else {
        sqlite3_result_null(ctx);
    }
}

} // namespace

void registerJetFunctions(sqlite3 *db)
{
    constexpr int flags = SQLITE_UTF8;
    // val, cdate and iif give the same result for the same arguments and are marked deterministic;
    // now and last depend on the clock and on row order and are not.
    sqlite3_create_function_v2(db, "val", 1, flags | SQLITE_DETERMINISTIC, nullptr, fnVal, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(
        db, "cdate", 1, flags | SQLITE_DETERMINISTIC, nullptr, fnCDate, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "iif", 3, flags | SQLITE_DETERMINISTIC, nullptr, fnIif, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "now", 0, flags, nullptr, fnNow, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "last", 1, flags, nullptr, nullptr, lastStep, lastFinal, nullptr);
}

} // namespace db::detail
