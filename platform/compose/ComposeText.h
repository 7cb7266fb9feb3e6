#pragma once

#include <QString>
#include <optional>

namespace compose {

// A 4-byte text slot of the composer's record. The library's record carried 32-bit
// pointers to UTF-16 texts; a pointer of this 64-bit program does not fit the 72 bytes, so a
// slot names a text that the caller keeps alive in a ComposeText for the length of the call.
// 0 is the empty text, as the null pointer was.
struct TextRef {
    quint32 id = 0;
};
static_assert(sizeof(TextRef) == 4);

// Registers a text for the composer while it lives.
class ComposeText {
public:
    explicit ComposeText(const QString &text);
    ~ComposeText();
    ComposeText(const ComposeText &) = delete;
    ComposeText &operator=(const ComposeText &) = delete;

    TextRef ref() const { return {m_id}; }
    operator TextRef() const { return ref(); }

private:
    quint32 m_id = 0;
};

// The text a slot names: empty for 0, nothing for a slot that no living ComposeText holds.
std::optional<QString> textOf(TextRef ref);

} // namespace compose
