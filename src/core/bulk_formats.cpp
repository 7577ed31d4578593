// Reading GIFT and Aiken question text into the add-question form's seven texts, and
// writing GIFT that reads back to the same texts.
#include "bulk_formats.h"

#include "exact_number.h"
#include "list_items.h"
#include "markup_text.h"
#include "question_types.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <optional>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

// The options of a true-or-false question, as every reader writes them.
const QString trueText = u"Верно"_s;
const QString falseText = u"Неверно"_s;

// A line keeps its own number, counted from 1, because the readers drop comment lines and must
// still report problems by their place in the source.
struct Line {
    int number = 0;
    QString text;
};

QList<Line> linesOf(const QString& text) {
    QList<Line> lines;
    // Empty parts are kept: they hold the numbering in step with the source, and a blank line is
    // what ends a question in both formats.
    const QStringList parts = text.split(u'\n');
    lines.reserve(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString line = parts.at(i);
        // Text with CRLF line ends leaves one carriage return on each part after the split.
        if (line.endsWith(u'\r'))
            line.chop(1);
        // A byte order mark is not white space to trimmed(), so left in place it would hide a
        // "//", "::" or "ANSWER:" at the start of the first line.
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        lines.append({int(i + 1), line});
    }
    return lines;
}

// giftEscaped and giftUnescaped share this one set. A character known to only one of them would
// not survive being written and read back.
bool isGiftSpecial(QChar c) {
    return u"~=#{}:\\"_s.contains(c);
}

// The position of `what` in `text` from `from` on, outside any backslash escape.
qsizetype findUnescaped(const QString& text, QStringView what, qsizetype from = 0) {
    // The character after a backslash is skipped whatever it is, so `from` must not fall between a
    // backslash and its character. Looking for "{" in "a\{b{" passes over index 2 and returns 4.
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text.at(i) == u'\\') {
            ++i;
            continue;
        }
        if (QStringView(text).sliced(i).startsWith(what))
            return i;
    }
    return -1;
}

// ---- GIFT ----

// What "// zachet-…" comments before a question set for it.
struct GiftDirectives {
    std::optional<QString> score;
    std::optional<QString> comparableTo;
};

// Both the reader and giftOf use these names, so a change here also stops the directives in files
// written earlier from being recognised.
const QString scoreDirective = u"zachet-score:"_s;
const QString comparableToDirective = u"zachet-comparable-to:"_s;
const QString blank = u"_____"_s;

// One question's lines joined by line breaks, with the line each character came from.
class GiftBlock {
public:
    explicit GiftBlock(const QList<Line>& lines) {
        for (const Line& line : lines) {
            if (!m_text.isEmpty())
                m_text += u'\n';
            m_starts.append({m_text.size(), line.number});
            m_text += line.text;
        }
    }
    const QString& text() const { return m_text; }
    int lineAt(qsizetype position) const {
        // The block must hold at least one line, which flush in GiftReader ensures by returning
        // early on an empty one.
        int number = m_starts.first().second;
        // Starts are in rising order, so the last one not beyond the position names the line and
        // the search can stop at the first that is.
        for (const auto& [start, line] : m_starts) {
            if (start > position)
                break;
            number = line;
        }
        return number;
    }

private:
    QString m_text;
    QList<std::pair<qsizetype, int>> m_starts;
};

// The markup a text of Moodle's declares before it: "[html]", "[markdown]", "[moodle]"
// (HTML with line breaks of its own) or "[plain]"; the marker is taken off the text.
TextMarkup takeFormatMarker(QString& text) {
    // The marker is matched only at the very start, so the caller trims the text first. Letter
    // case does not matter, and text without a marker counts as plain.
    static const std::array<std::pair<QString, TextMarkup>, 4> markers{{
        {u"[html]"_s, TextMarkup::Html},
        {u"[moodle]"_s, TextMarkup::Html},
        {u"[markdown]"_s, TextMarkup::Markdown},
        {u"[plain]"_s, TextMarkup::Plain},
    }};
    for (const auto& [marker, markup] : markers) {
        if (text.startsWith(marker, Qt::CaseInsensitive)) {
            text.remove(0, marker.size());
            return markup;
        }
    }
    return TextMarkup::Plain;
}

// A piece of the source as a text: escapes undone, its format marker read, its lines trimmed.
// Lines of plain GIFT are one line of text; line breaks come from "\n" or the markup.
QString giftValue(const QString& raw) {
    QString text = raw.trimmed();
    const TextMarkup markup = takeFormatMarker(text);
    // Physical lines are joined before escapes are undone, so only a written "\n" becomes a line
    // break. The lines "one" and "two\nthree" give "one two", a break, then "three"; unescaping
    // first would turn that break into a space too.
    QStringList pieces;
    for (const QString& piece : text.split(u'\n')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    text = giftUnescaped(pieces.join(u' '));
    // Markup is converted after unescaping because GIFT escapes characters such as "=" inside HTML
    // attributes, and the converter needs them bare.
    return markup == TextMarkup::Plain ? text : plainTextOf(text, markup);
}

// The raw text stays escaped until giftValue, so that later searches for "#" and "->" can still
// tell an escaped character from a live one.
struct GiftItem {
    QChar mark;
    QString raw;
    int line = 0;
    std::optional<double> weight; // "%50%" before the text, in per cent
};

// Takes "%50%" off the front of an item; a problem when it is not a number.
std::optional<QString> takeWeight(GiftItem& item) {
    // The returned value is the problem, so nullopt means success, with or without a weight.
    // "%50%Paris" leaves the weight 50 and the raw text "Paris"; text without a leading "%" is
    // left as it was.
    const QString raw = item.raw.trimmed();
    if (!raw.startsWith(u'%'))
        return std::nullopt;
    const qsizetype end = raw.indexOf(u'%', 1);
    // Without a second "%" the search gives -1, and the missing weight is then reported as a
    // problem in the same way as one that is not a number.
    const std::optional<double> weight = end > 0 ? numberOf(raw.sliced(1, end - 1)) : std::nullopt;
    if (!weight)
        return u"вес ответа пишется числом между знаками «%», например «~%50%ответ»"_s;
    item.weight = weight;
    item.raw = raw.sliced(end + 1);
    return std::nullopt;
}

class GiftReader {
public:
    // Both arguments are kept by reference and must outlive the reader.
    GiftReader(const QString& defaultScore, ReadQuestions& out)
        : m_defaultScore(defaultScore)
        , m_out(out) {}

    // Cuts the source into blocks at blank lines and passes each block on with its directives. A
    // blank line ends a question even inside its braces, which then counts as an unclosed brace.
    void read(const QList<Line>& lines) {
        QList<Line> block;
        GiftDirectives directives;
        // Directives are cleared only after a question has used them. With an empty block flush
        // returns first, so a blank line between a directive and its question does not lose it.
        const auto flush = [&] {
            if (block.isEmpty())
                return;
            readQuestion(GiftBlock(block), directives);
            block.clear();
            directives = {};
        };
        for (const Line& line : lines) {
            const QString trimmed = line.text.trimmed();
            if (trimmed.isEmpty()) {
                flush();
            } else if (trimmed.startsWith(u"//"_s)) {
                // Comment lines stay out of the block wherever they stand, so a directive between
                // a question's own lines still applies to it. If one is repeated, the later wins.
                const QString comment = trimmed.sliced(2).trimmed();
                if (comment.startsWith(scoreDirective))
                    directives.score =
                        giftUnescaped(comment.sliced(scoreDirective.size()).trimmed());
                else if (comment.startsWith(comparableToDirective))
                    directives.comparableTo =
                        giftUnescaped(comment.sliced(comparableToDirective.size()).trimmed());
            } else if (!(block.isEmpty() && trimmed.startsWith(u"$CATEGORY:"_s))) {
                // A "$CATEGORY:" line is passed over only where a question would begin; after a
                // question's first line it is kept as part of the text.
                block.append(line);
            }
        }
        // The last question may have no blank line after it.
        flush();
    }

private:
    void problem(int line, const QString& reason) { m_out.problems.append({line, reason}); }

    // Takes the block apart from left to right: title, braces, text around them, then the body.
    // The first problem found ends the question, so a refused one adds a single problem and no
    // draft.
    void readQuestion(const GiftBlock& block, const GiftDirectives& directives) {
        const QString& text = block.text();
        const int first = block.lineAt(0);
        // Lines enter the block untrimmed, so an indented title has to be looked for after the
        // white space.
        qsizetype start = 0;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        if (QStringView(text).sliced(start).startsWith(u"::")) {
            // The search starts behind the opening "::", so "::::" is an empty title that closes
            // at once. giftOf relies on this.
            const qsizetype titleEnd = findUnescaped(text, u"::", start + 2);
            if (titleEnd < 0)
                return problem(first, u"название «::…::» не закрыто: закончите его знаками «::»"_s);
            start = titleEnd + 2;
        }
        // Starting after the title keeps a brace inside the title from being taken for the
        // answers.
        const qsizetype open = findUnescaped(text, u"{", start);
        if (open < 0)
            return problem(first, u"нет ответов в фигурных скобках: допишите их, например "
                                  u"«{=верный ~неверный}»"_s);
        const qsizetype close = findUnescaped(text, u"}", open + 1);
        if (close < 0)
            return problem(block.lineAt(open), u"фигурная скобка «{» не закрыта: допишите «}»"_s);
        // Text after the answers makes a missing word: the blank stands where they were.
        const QString after = text.sliced(close + 1);
        // The draft has room for one set of answers, so a second "{" is refused instead of being
        // left in the question text.
        if (findUnescaped(after, u"{") >= 0)
            return problem(block.lineAt(close), u"в вопросе можно оставить только один пропуск "
                                                u"{…}: разделите его на несколько вопросов"_s);
        const QString before = text.mid(start, open - start);
        const bool missingWord = !after.trimmed().isEmpty();
        // The draft is shared by the methods below and must start fresh, or fields and warnings of
        // an earlier question, even a refused one, would carry over.
        m_draft = DraftQuestion{};
        m_draft.line = first;
        // "Two and {=two} make four" becomes "Two and _____ make four". With nothing but white
        // space after the braces, only the text before them is used.
        m_draft.fields.question = giftValue(missingWord ? before + blank + after : before);
        m_draft.fields.score = directives.score.value_or(m_defaultScore);
        if (m_draft.fields.question.isEmpty())
            return problem(first, u"нет текста вопроса: напишите его перед «{»"_s);

        QString body = text.mid(open + 1, close - open - 1);
        m_bodyLine = block.lineAt(open);
        // General feedback is cut before the kind is decided, so a body holding nothing else is
        // refused as an essay. Cutting from the end leaves the positions that readItems maps to
        // lines unchanged.
        const qsizetype general = findUnescaped(body, u"####");
        if (general >= 0) {
            body.truncate(general);
            m_draft.warnings.append({m_bodyLine, u"общий отзыв после «####» не переносится"_s});
        }
        // The trimmed copy serves to tell the kinds apart. readItems gets the untrimmed body,
        // because its offset counts from the character after "{".
        const QString trimmed = body.trimmed();
        std::optional<TextProblem> refused;
        if (trimmed.isEmpty())
            refused = TextProblem{m_bodyLine, u"эссе (пустые скобки {}) не переносится: впишите "
                                              u"верный ответ, например «{=ответ}»"_s};
        else if (trimmed.startsWith(u'#'))
            refused = readNumber(trimmed.sliced(1));
        else if (isTrueFalse(trimmed))
            refused = readTrueFalse(trimmed);
        else
            refused = readItems(block, open + 1, body, directives);
        if (refused)
            return m_out.problems.append(*refused);
        // Warnings travel inside the draft, so they reach the result only with a question that was
        // accepted.
        m_out.questions.append(m_draft);
    }

    void dropFeedback(QString& raw, int line) {
        // Only an unescaped "#" starts feedback; "C\#" stays whole. The question is still
        // accepted, with a warning in its draft.
        const qsizetype feedback = findUnescaped(raw, u"#");
        if (feedback < 0)
            return;
        raw.truncate(feedback);
        m_draft.warnings.append({line, u"отзыв после «#» не переносится"_s});
    }

    static bool isTrueFalse(const QString& body) {
        static const QStringList words{u"T"_s, u"F"_s, u"TRUE"_s, u"FALSE"_s};
        // Feedback is left out of the comparison, so "true#Right" matches. The body must be one of
        // the four words and nothing more: "T ~F" goes on to readItems.
        const qsizetype feedback = findUnescaped(body, u"#");
        return words.contains((feedback < 0 ? body : body.first(feedback)).trimmed().toUpper());
    }

    // {T}, {FALSE#…}: a choice of «Верно» and «Неверно».
    std::optional<TextProblem> readTrueFalse(QString body) {
        dropFeedback(body, m_bodyLine);
        // The first letter is enough, since isTrueFalse let through only the four words.
        const bool isTrue = body.trimmed().toUpper().startsWith(u'T');
        NewQuestion& fields = m_draft.fields;
        fields.type = typeCode(QuestionKind::Choice);
        fields.answers = trueText + listSeparator + falseText;
        fields.correctAnswer = isTrue ? trueText : falseText;
        return std::nullopt;
    }

    // {#3.14}, {#=3.14 =3.1416}: a free answer with each exact number written both ways.
    // A tolerance or a range has no free-answer form and is refused.
    std::optional<TextProblem> readNumber(const QString& body) {
        QStringList raws;
        if (body.trimmed().startsWith(u'=')) {
            qsizetype from = findUnescaped(body, u"=");
            while (from >= 0) {
                // For "=3.14 =3.1416" the first pass finds the next "=" at 6 and takes "3.14 ";
                // the second finds none and takes the rest. Spaces around a number go later, in
                // giftValue.
                const qsizetype next = findUnescaped(body, u"=", from + 1);
                raws.append(body.mid(from + 1, next < 0 ? -1 : next - from - 1));
                from = next;
            }
        } else {
            raws.append(body);
        }
        QStringList numbers;
        for (const QString& raw : std::as_const(raws)) {
            GiftItem item{u'=', raw, m_bodyLine, std::nullopt};
            dropFeedback(item.raw, m_bodyLine);
            if (std::optional<QString> reason = takeWeight(item))
                return TextProblem{m_bodyLine, *reason};
            // A free answer counts in full or not at all, so a weight below 100 has nowhere to go.
            // A weight of 100 says the same as none and passes.
            if (item.weight && *item.weight < 100)
                return TextProblem{m_bodyLine, partialCredit(giftValue(item.raw), *item.weight)};
            QString value = giftValue(item.raw);
            if (value.contains(u".."_s))
                return TextProblem{m_bodyLine,
                                   u"диапазон «%1» не переносится: перечислите "
                                   u"верные числа, например «{#=1 =2 =3}»"_s.arg(value)};
            const qsizetype colon = value.indexOf(u':');
            if (colon >= 0) {
                // A zero tolerance is an exact answer, so "3.14:0" is kept as "3.14", while
                // "3.14:0.01" is refused.
                const std::optional<double> tolerance = numberOf(value.sliced(colon + 1));
                if (!tolerance || *tolerance != 0)
                    return TextProblem{m_bodyLine,
                                       u"допуск «%1» не переносится: ответ сверяется точно, "
                                       u"перечислите верные числа, например «{#=3.14 =3.15}»"_s.arg(
                                           value.sliced(colon))};
                value.truncate(colon);
            }
            if (!numberOf(value))
                return TextProblem{m_bodyLine, u"«%1» не число: в «{#…}» пишется число, "
                                               u"например «{#3.14}»"_s.arg(value)};
            for (const QString& way : bothWays(value)) {
                // Accepted numbers may share a written form, which is listed once.
                if (!numbers.contains(way))
                    numbers.append(way);
            }
        }
        m_draft.fields.type = typeCode(QuestionKind::FreeAnswer);
        m_draft.fields.correctAnswer = numbers.join(listSeparator);
        return std::nullopt;
    }

    static QString partialCredit(const QString& item, double weight) {
        return u"частичный балл %1 % у ответа «%2» не переносится: ответ засчитывается целиком "
               u"или не засчитывается — уберите вес или сам ответ"_s.arg(weight)
                   .arg(item);
    }

    // The items "=…" and "~…" of a choice, a free answer or a matching, as Moodle tells them
    // apart: any "~" makes a choice (and "->" in it is text), pairs "=a -> b" without one a
    // matching, else the "=" items are the accepted answers.
    std::optional<TextProblem> readItems(const GiftBlock& block, qsizetype offset,
                                         const QString& body, const GiftDirectives& directives) {
        // Splits the body at each unescaped "=" or "~"; the text up to the next mark belongs to
        // that item. Only white space may come before the first mark.
        QList<GiftItem> items;
        for (qsizetype i = 0; i < body.size(); ++i) {
            const QChar c = body.at(i);
            // The offset is the body's place in the block, so a problem is reported at the line of
            // its own item and not at the opening brace.
            const int line = block.lineAt(offset + i);
            if (c == u'\\') {
                if (items.isEmpty())
                    return TextProblem{line, markNeeded};
                // The backslash and its character are copied together and still escaped, so "=a\=b
                // ~c" gives two items, "a\=b " and "c", and not three.
                items.last().raw += c;
                if (i + 1 < body.size())
                    items.last().raw += body.at(++i);
            } else if (c == u'=' || c == u'~') {
                items.append({c, QString(), line, std::nullopt});
            } else if (items.isEmpty()) {
                if (!c.isSpace())
                    return TextProblem{line, markNeeded};
            } else {
                items.last().raw += c;
            }
        }
        bool choice = false;
        bool matching = false;
        for (GiftItem& item : items) {
            if (std::optional<QString> reason = takeWeight(item))
                return TextProblem{item.line, *reason};
            // Feedback goes before the search for "->", or an arrow inside a comment on an answer
            // would turn a free answer into a matching.
            dropFeedback(item.raw, item.line);
            choice = choice || item.mark == u'~';
            matching = matching || findUnescaped(item.raw, u"->") >= 0;
        }
        if (choice)
            return readChoice(items);
        if (matching)
            return readMatching(items, directives);
        return readAnswers(items);
    }

    // An option's or an answer's text, which must be there and stay one item of a list.
    static std::variant<QString, TextProblem> itemValue(const GiftItem& item) {
        // The checks run on the finished text, because unescaping or converting markup can empty
        // an item or bring in characters that were not visible in the source.
        const QString value = giftValue(item.raw);
        if (value.isEmpty())
            return TextProblem{item.line, emptyItem};
        if (std::optional<QString> reason = splitItemReason(value))
            return TextProblem{item.line, *reason};
        return value;
    }

    static bool correct(const GiftItem& item) {
        // A weight overrides the mark: "~%50%a" is right and "=%0%a" is wrong. Without a weight
        // only "=" is right.
        return item.weight ? *item.weight > 0 : item.mark == u'=';
    }

    // Only the sign of a weight is kept, not its size: "~%50%a ~%50%b ~%-100%c" gives the options
    // a, b, c with a and b right. The fields are filled after the last item has passed.
    std::optional<TextProblem> readChoice(const QList<GiftItem>& items) {
        QStringList answers;
        QStringList right;
        for (const GiftItem& item : items) {
            const std::variant<QString, TextProblem> read = itemValue(item);
            if (const TextProblem* problem = std::get_if<TextProblem>(&read))
                return *problem;
            const QString& value = std::get<QString>(read);
            // Right options are the same texts as in the full list and in the same order, which
            // lets giftOf find them again by comparison.
            answers.append(value);
            if (correct(item))
                right.append(value);
        }
        if (right.isEmpty())
            return TextProblem{m_bodyLine, u"нет верного ответа: отметьте его знаком «=» или "
                                           u"положительным весом «~%50%…»"_s};
        NewQuestion& fields = m_draft.fields;
        fields.type = typeCode(QuestionKind::Choice);
        fields.answers = answers.join(listSeparator);
        fields.correctAnswer = right.join(listSeparator);
        return std::nullopt;
    }

    std::optional<TextProblem> readMatching(const QList<GiftItem>& items,
                                            const GiftDirectives& directives) {
        // The two lists run in parallel: the item at one index on the left is answered by the item
        // at the same index on the right.
        QStringList left;
        QStringList right;
        for (const GiftItem& item : items) {
            // The first unescaped arrow divides the pair, so "a -> b -> c" matches "a" with "b ->
            // c".
            const qsizetype arrow = findUnescaped(item.raw, u"->");
            if (arrow < 0)
                return TextProblem{item.line, u"в сопоставлении каждая пара пишется "
                                              u"«=слева -> справа»"_s};
            const QString from = giftValue(item.raw.first(arrow));
            const QString to = giftValue(item.raw.sliced(arrow + 2));
            if (from.isEmpty() || to.isEmpty())
                return TextProblem{item.line, u"у пары сопоставления пустая сторона: впишите "
                                              u"обе, «=слева -> справа»"_s};
            // Both sides end up in separator-joined lists, and a side that split in two would
            // shift the pairs after it.
            for (const QString& side : {from, to}) {
                if (std::optional<QString> reason = splitItemReason(side))
                    return TextProblem{item.line, *reason};
            }
            left.append(from);
            right.append(to);
        }
        NewQuestion& fields = m_draft.fields;
        fields.type = typeCode(QuestionKind::Matching);
        fields.comparable = left.join(listSeparator);
        fields.correctAnswer = right.join(listSeparator);
        // Without the directive the right-hand column is shown in the order of the correct
        // answers; giftOf leaves the directive out in exactly that case.
        fields.comparableTo = directives.comparableTo.value_or(fields.correctAnswer);
        return std::nullopt;
    }

    std::optional<TextProblem> readAnswers(const QList<GiftItem>& items) {
        QStringList answers;
        for (const GiftItem& item : items) {
            const std::variant<QString, TextProblem> read = itemValue(item);
            if (const TextProblem* problem = std::get_if<TextProblem>(&read))
                return *problem;
            const QString& value = std::get<QString>(read);
            // The same rule as in readNumber: an accepted answer cannot carry part of the credit.
            if (item.weight && *item.weight < 100)
                return TextProblem{item.line, partialCredit(value, *item.weight)};
            answers.append(value);
        }
        m_draft.fields.type = typeCode(QuestionKind::FreeAnswer);
        m_draft.fields.correctAnswer = answers.join(listSeparator);
        return std::nullopt;
    }

    inline static const QString markNeeded =
        u"перед вариантом нужен знак «=» (верный) или «~» (неверный)"_s;
    inline static const QString emptyItem = u"пустой вариант ответа: впишите его или уберите"_s;

    const QString& m_defaultScore;
    ReadQuestions& m_out;
    DraftQuestion m_draft;
    // The line of the opening brace, for problems that concern the whole body or a kind read
    // without per-item lines.
    int m_bodyLine = 0;
};

// ---- Aiken ----

class AikenReader {
public:
    AikenReader(const QString& defaultScore, ReadQuestions& out)
        : m_defaultScore(defaultScore)
        , m_out(out) {}

    // Gathers question lines until the first option, then options until "ANSWER:". A blank line or
    // an "ANSWER:" line clears the state for the next question.
    void read(const QList<Line>& lines) {
        // "A. text" or "A) text", Latin or Cyrillic capitals.
        static const QRegularExpression option(u"^([A-ZА-ЯЁ])[.)]\\s+(.*)$"_s);
        for (const Line& line : lines) {
            const QString text = line.text.trimmed();
            if (text.isEmpty()) {
                // A question already reported is not reported again as unfinished.
                if (!m_question.isEmpty() && !m_skipping)
                    problem(m_start, u"вопрос не закончен строкой «ANSWER: …»"_s);
                reset();
                continue;
            }
            // This test comes before the one for skipping, because the "ANSWER:" line is also
            // where a skipped question ends. Behind it, the skipping would run on into the next
            // question when no blank line separates them.
            if (text.startsWith(u"ANSWER:"_s)) {
                if (!m_skipping)
                    finish(line.number, text.sliced(7).trimmed());
                reset();
                continue;
            }
            if (m_skipping)
                continue;
            const QRegularExpressionMatch match = option.match(text);
            // An option needs a question before it, so a first line such as "A. Pushkin wrote…" is
            // read as question text.
            if (match.hasMatch() && !m_question.isEmpty()) {
                const QString letter = match.captured(1);
                if (m_letters.contains(letter)) {
                    problem(line.number, u"вариант «%1» повторяется"_s.arg(letter));
                    m_skipping = true;
                    continue;
                }
                // Letters and options grow together, and finish uses a letter's index to find its
                // option. The letters need not follow the alphabet.
                m_letters.append(letter);
                m_options.append(match.captured(2).trimmed());
                if (std::optional<QString> reason = splitItemReason(m_options.last())) {
                    problem(line.number, *reason);
                    m_skipping = true;
                }
                continue;
            }
            // An option takes one line, so further text after the options is reported and not
            // joined to the last of them.
            if (!m_options.isEmpty()) {
                problem(line.number, u"после вариантов ожидалась строка «ANSWER: …»"_s);
                m_skipping = true;
                continue;
            }
            // Question text may run over several lines; problems and the draft point to the first.
            if (m_question.isEmpty())
                m_start = line.number;
            m_question.append(text);
        }
        // The last question may end with the input, without the blank line that would have
        // reported it.
        if (!m_question.isEmpty() && !m_skipping)
            problem(m_start, u"вопрос не закончен строкой «ANSWER: …»"_s);
    }

private:
    void problem(int line, const QString& reason) { m_out.problems.append({line, reason}); }

    void finish(int line, const QString& letter) {
        // Happens when a blank line parts a question from its "ANSWER:" line: the question is
        // reported as unfinished at the blank line, and the answer here.
        if (m_question.isEmpty())
            return problem(line, u"строка «ANSWER» без вопроса"_s);
        if (m_options.isEmpty())
            return problem(m_start, u"нет вариантов ответа «A. …»"_s);
        // The whole text after "ANSWER:" must equal one letter, so "A, B" and "a" are refused. A
        // Latin "A" and a Cyrillic "А" are different letters here, even though they look alike.
        const qsizetype chosen = m_letters.indexOf(letter);
        if (chosen < 0)
            return problem(line, u"в ответе указан вариант «%1», которого нет"_s.arg(letter));
        DraftQuestion draft;
        draft.line = m_start;
        draft.fields = NewQuestion{
            .answers = m_options.join(listSeparator),
            .comparable = {},
            .comparableTo = {},
            .correctAnswer = m_options.at(chosen),
            .question = m_question.join(u' '),
            .score = m_defaultScore,
            .type = u"ch"_s,
        };
        m_out.questions.append(draft);
    }

    void reset() {
        m_question.clear();
        m_letters.clear();
        m_options.clear();
        m_skipping = false;
    }

    const QString& m_defaultScore;
    ReadQuestions& m_out;
    QStringList m_question;
    QStringList m_letters;
    QStringList m_options;
    // Left out of reset, since the first line of the next question sets it anew.
    int m_start = 0;
    // After a problem, the rest of the question up to its end is passed over.
    bool m_skipping = false;
};

// ---- writing GIFT ----

std::optional<QString> giftOf(const NewQuestion& question, QString* reason) {
    // On failure the result is nullopt and the reason is filled in; on success the reason is left
    // untouched.
    const QStringList correct = splitListText(question.correctAnswer);
    QStringList items;
    const QuestionType* type = questionTypeOf(question.type);
    if (!type) {
        *reason = u"тип «%1» в GIFT не записывается"_s.arg(question.type);
        return std::nullopt;
    }
    // The score is written even when empty, so reading back does not fall to the default score.
    // Escaping turns a line break into "\n" and so keeps the comment on one line.
    QStringList lines{u"// "_s + scoreDirective + u' ' + giftEscaped(question.score)};
    switch (type->kind) {
    case QuestionKind::FreeAnswer:
        for (const QString& item : correct)
            items.append(u'=' + giftEscaped(item));
        break;
    case QuestionKind::Choice: {
        // Several right options are Moodle's weights: each a share of the credit, the wrong
        // ones all of it off.
        const QStringList options = splitListText(question.answers);
        // Options are counted, not correct answers, because the credit is shared among the items
        // that get written.
        const qsizetype right = std::ranges::count_if(
            options, [&](const QString& item) { return correct.contains(item); });
        for (const QString& item : options) {
            const bool isRight = correct.contains(item);
            // One right option gives "=a ~b". Two of three give "~%50%a ~%50%b ~%-100%c". With
            // none right, every option gets -100, which the reader refuses, so writeGift skips the
            // question.
            const QString mark = right == 1 ? (isRight ? u"="_s : u"~"_s)
                                 : isRight  ? u"~%"_s + creditShare(right) + u'%'
                                            : u"~%-100%"_s;
            items.append(mark + giftEscaped(item));
        }
        break;
    }
    case QuestionKind::Matching: {
        const QStringList left = splitListText(question.comparable);
        // Pairs are formed by index, so lists of unequal length would read past the end of one or
        // drop items of the other.
        if (left.size() != correct.size()) {
            *reason = u"у сопоставления неравное число пунктов слева и в верной "
                      u"последовательности"_s;
            return std::nullopt;
        }
        for (qsizetype i = 0; i < left.size(); ++i)
            items.append(u'=' + giftEscaped(left.at(i)) + u" -> "_s + giftEscaped(correct.at(i)));
        // The reader fills a missing directive with the correct answers, so it is needed only when
        // the shown order differs.
        if (question.comparableTo != question.correctAnswer)
            lines.append(u"// "_s + comparableToDirective + u' ' +
                         giftEscaped(question.comparableTo));
        break;
    }
    }
    // An empty title keeps a text that starts like a comment from reading as one.
    const QString title = question.question.startsWith(u"//"_s) ? u"::::"_s : QString();
    lines.append(title + giftEscaped(question.question) + u" {"_s + items.join(u' ') + u'}');
    return lines.join(u'\n');
}

} // namespace

// Two right options give "50", three "33.33333", eight "12.5". A count of zero is treated as one,
// which avoids dividing by it.
QString creditShare(qsizetype rightCount) {
    QString share = QString::number(100.0 / double(std::max<qsizetype>(rightCount, 1)), 'f', 5);
    // The point stops this loop: "100.00000" shrinks to "100." and then "100", keeping the zeros
    // of the whole part.
    while (share.endsWith(u'0'))
        share.chop(1);
    if (share.endsWith(u'.'))
        share.chop(1);
    return share;
}

QString giftEscaped(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        // A real line break would end the line and two in a row would end the question, so it is
        // written as a backslash and "n". A backslash already in the text is doubled, which keeps
        // the two cases apart on reading.
        if (c == u'\n') {
            escaped += u"\\n"_s;
            continue;
        }
        if (isGiftSpecial(c))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

QString giftUnescaped(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            // An unknown escape keeps its backslash, so "\d" stays "\d", and so does a lone
            // backslash at the end of the text.
            if (isGiftSpecial(next) || next == u'n') {
                plain += next == u'n' ? QChar(u'\n') : next;
                ++i;
                continue;
            }
        }
        plain += c;
    }
    return plain;
}

QuestionTextFormat detectQuestionFormat(const QString& text) {
    // An unescaped "{" decides for GIFT even when there is an "ANSWER:" line. Text with neither
    // sign is also taken for GIFT, so its problems are worded for that format.
    if (findUnescaped(text, u"{") >= 0)
        return QuestionTextFormat::Gift;
    for (const Line& line : linesOf(text)) {
        if (line.text.trimmed().startsWith(u"ANSWER:"_s))
            return QuestionTextFormat::Aiken;
    }
    return QuestionTextFormat::Gift;
}

ReadQuestions unreadableFile(const QString& error, ProblemPlace place) {
    ReadQuestions out;
    out.place = place;
    // Lines are counted from 1, so 0 marks a problem that belongs to no line.
    out.problems.append({0, error});
    return out;
}

ReadQuestions readQuestionText(const QString& text, QuestionTextFormat format,
                               const QString& defaultScore) {
    ReadQuestions out;
    // The result carries the format actually used, so a caller that asked for automatic choice can
    // see what was chosen.
    out.format = format == QuestionTextFormat::Automatic ? detectQuestionFormat(text) : format;
    const QList<Line> lines = linesOf(text);
    if (out.format == QuestionTextFormat::Aiken)
        AikenReader(defaultScore, out).read(lines);
    else
        GiftReader(defaultScore, out).read(lines);
    return out;
}

GiftText writeGift(const QList<NewQuestion>& questions) {
    GiftText out;
    QStringList chunks;
    // A question ends up either in the text or in the skipped list with a reason, and one that
    // cannot be written does not stop the others.
    for (const NewQuestion& question : questions) {
        QString reason;
        const std::optional<QString> chunk = giftOf(question, &reason);
        if (chunk) {
            // Written only when it reads back to the very same texts.
            const ReadQuestions back = readQuestionText(*chunk, QuestionTextFormat::Gift, {});
            // Comparing all the fields catches what escaping cannot carry, such as spaces at the
            // ends, which reading trims. The default score passed above is empty, so it cannot
            // stand in for a lost one.
            if (back.problems.isEmpty() && back.questions.size() == 1 &&
                back.questions.first().fields == question) {
                chunks.append(*chunk);
                continue;
            }
            // Reached only when giftOf succeeded and left the reason empty; a reason of its own is
            // kept.
            reason = u"GIFT не передаёт его без потерь (пробелы по краям, «->» слева, порядок "
                     u"или пустые пункты)"_s;
        }
        out.skipped.append({question.question, reason});
    }
    // The empty line between chunks is what ends a question for the reader. When nothing could be
    // written the text is empty, without even a line break.
    out.text = chunks.isEmpty() ? QString() : chunks.join(u"\n\n"_s) + u'\n';
    return out;
}
