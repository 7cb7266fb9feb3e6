#include "platform/richcontrols/XmlTextEntry.h"

#include "platform/base/XmlText.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QValidator>

#include <algorithm>
#include <memory>
#include <vector>

namespace rc {
namespace {

class XmlTextValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        if (!base::isXmlText(input)) {
            pos = int(base::xmlCarried(input.left(pos)).size());
            input = base::xmlCarried(input);
        }
        return Acceptable;
    }
};

// The blocks a change touched are looked through once the document has settled: changing
// it while it reports the change itself is not allowed. A surrogate pair never spans two
// blocks, so a block is always read whole.
void keepXmlText(QTextDocument *doc)
{
    auto touched = std::make_shared<std::pair<int, int>>(-1, -1); // [first, last] position
    QObject::connect(doc, &QTextDocument::contentsChange, doc, [touched](int position, int, int added) {
        touched->first = touched->first < 0 ? position : std::min(touched->first, position);
        touched->second = std::max(touched->second, position + added);
    });
    QObject::connect(doc, &QTextDocument::contentsChanged, doc, [doc, touched] {
        const auto [first, last] = *touched;
        *touched = {-1, -1};
        if (first < 0)
            return;
        const QTextBlock begin = doc->findBlock(first);
        QTextBlock end = doc->findBlock(std::min(last, doc->characterCount() - 1));
        if (!begin.isValid() || !end.isValid())
            return;
        const int from = begin.position();
        const int to = end.position() + end.length() - 1; // without the last block's separator
        QTextCursor range(doc);
        range.setPosition(from);
        range.setPosition(to, QTextCursor::KeepAnchor);
        const QString text = range.selectedText(); // one character for one position
        std::vector<int> bad;
        for (qsizetype at = base::nextNonXmlChar(text, 0); at < text.size(); at = base::nextNonXmlChar(text, at + 1))
            bad.push_back(from + int(at));
        if (bad.empty())
            return;
        QTextCursor cut(doc);
        cut.joinPreviousEditBlock();
        for (auto it = bad.rbegin(); it != bad.rend(); ++it) {
            cut.setPosition(*it);
            cut.setPosition(*it + 1, QTextCursor::KeepAnchor);
            cut.removeSelectedText();
        }
        cut.endEditBlock();
    });
}

} // namespace

void keepXmlText(QLineEdit *edit)
{
    edit->setValidator(new XmlTextValidator(edit));
}

void keepXmlText(QPlainTextEdit *edit)
{
    keepXmlText(edit->document());
}

void keepXmlText(QTextEdit *edit)
{
    keepXmlText(edit->document());
}

} // namespace rc
