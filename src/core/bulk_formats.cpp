// Reading GIFT and Aiken question text into the add-question form's seven texts, and
// writing GIFT that reads back to the same texts.
#include "bulk_formats.h"

#include "question_types.h"

#include <QRegularExpression>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString listSeparator = u", "_s;

struct Line {
    int number = 0;
    QString text;
};

QList<Line> linesOf(const QString& text) {
    QList<Line> lines;
    const QStringList parts = text.split(u'\n');
    lines.reserve(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString line = parts.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        lines.append({int(i + 1), line});
    }
    return lines;
}

bool isGiftSpecial(QChar c) {
    return u"~=#{}:\\"_s.contains(c);
}

// The position of `what` in `text` from `from` on, outside any backslash escape.
qsizetype findUnescaped(const QString& text, QStringView what, qsizetype from = 0) {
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

// An item of a list: ", " inside it makes two items of the list text.
void warnOfSeparator(const QString& item, int line, QList<TextProblem>& warnings) {
    if (!item.contains(listSeparator))
        return;
    QStringList pieces;
    for (const QString& piece : item.split(listSeparator))
        pieces.append(u"«"_s + piece + u"»"_s);
    const QString last = pieces.takeLast();
    const QString reason = u"«%1» содержит «, » и станет пунктами %2 и %3: запятая с пробелом "
                           u"разделяет пункты списка"_s.arg(item, pieces.join(u", "_s), last);
    for (const TextProblem& warning : std::as_const(warnings)) {
        if (warning.reason == reason)
            return;
    }
    warnings.append({line, reason});
}

// ---- GIFT ----

// What "// zachet-…" comments before a question set for it.
struct GiftDirectives {
    std::optional<QString> score;
    std::optional<QString> comparableTo;
};

const QString scoreDirective = u"zachet-score:"_s;
const QString comparableToDirective = u"zachet-comparable-to:"_s;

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
        int number = m_starts.first().second;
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

// A piece of the source as a text: its lines trimmed and joined by a space, escapes undone.
QString giftValue(const QString& raw) {
    QStringList pieces;
    for (const QString& piece : raw.split(u'\n')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    return giftUnescaped(pieces.join(u' '));
}

struct GiftItem {
    QChar mark;
    QString raw;
    int line = 0;
};

class GiftReader {
public:
    GiftReader(const QString& defaultScore, ReadQuestions& out)
        : m_defaultScore(defaultScore)
        , m_out(out) {}

    void read(const QList<Line>& lines) {
        QList<Line> block;
        GiftDirectives directives;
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
                const QString comment = trimmed.sliced(2).trimmed();
                if (comment.startsWith(scoreDirective))
                    directives.score =
                        giftUnescaped(comment.sliced(scoreDirective.size()).trimmed());
                else if (comment.startsWith(comparableToDirective))
                    directives.comparableTo =
                        giftUnescaped(comment.sliced(comparableToDirective.size()).trimmed());
            } else if (!(block.isEmpty() && trimmed.startsWith(u"$CATEGORY:"_s))) {
                block.append(line);
            }
        }
        flush();
    }

private:
    void problem(int line, const QString& reason) { m_out.problems.append({line, reason}); }

    void readQuestion(const GiftBlock& block, const GiftDirectives& directives) {
        const QString& text = block.text();
        const int first = block.lineAt(0);
        qsizetype start = 0;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        if (QStringView(text).sliced(start).startsWith(u"::")) {
            const qsizetype titleEnd = findUnescaped(text, u"::", start + 2);
            if (titleEnd < 0)
                return problem(first, u"название «::…::» не закрыто"_s);
            start = titleEnd + 2;
        }
        const qsizetype open = findUnescaped(text, u"{", start);
        if (open < 0)
            return problem(first, u"нет вариантов ответа в фигурных скобках {…}"_s);
        const qsizetype close = findUnescaped(text, u"}", open + 1);
        if (close < 0)
            return problem(block.lineAt(open), u"фигурная скобка «{» не закрыта"_s);
        if (!text.sliced(close + 1).trimmed().isEmpty())
            return problem(block.lineAt(close),
                           u"текст после ответов (вопрос с пропуском) не поддерживается"_s);
        const QString question = giftValue(text.mid(start, open - start));
        if (question.isEmpty())
            return problem(first, u"нет текста вопроса"_s);

        const QString body = text.mid(open + 1, close - open - 1);
        const QString trimmed = body.trimmed();
        const int bodyLine = block.lineAt(open);
        if (trimmed.isEmpty())
            return problem(bodyLine, u"эссе (пустые скобки {}) не поддерживается"_s);
        if (trimmed.startsWith(u'#'))
            return problem(bodyLine, u"числовой ответ {#…} не поддерживается"_s);
        static const QStringList trueFalse{u"T"_s, u"F"_s, u"TRUE"_s, u"FALSE"_s};
        if (trueFalse.contains(trimmed.toUpper()))
            return problem(bodyLine, u"вопрос «верно или неверно» не поддерживается"_s);

        QList<GiftItem> items;
        for (qsizetype i = 0; i < body.size(); ++i) {
            const QChar c = body.at(i);
            const int line = block.lineAt(open + 1 + i);
            if (c == u'\\') {
                if (items.isEmpty())
                    return problem(line, u"перед вариантом нужен знак «=» или «~»"_s);
                items.last().raw += c;
                if (i + 1 < body.size())
                    items.last().raw += body.at(++i);
            } else if (c == u'=' || c == u'~') {
                items.append({c, QString(), line});
            } else if (items.isEmpty()) {
                if (!c.isSpace())
                    return problem(line, u"перед вариантом нужен знак «=» или «~»"_s);
            } else {
                items.last().raw += c;
            }
        }

        DraftQuestion draft;
        draft.line = first;
        bool matching = false;
        for (GiftItem& item : items) {
            if (item.raw.trimmed().startsWith(u'%'))
                return problem(item.line, u"веса ответов %…% не поддерживаются"_s);
            const qsizetype feedback = findUnescaped(item.raw, u"#");
            if (feedback >= 0) {
                item.raw.truncate(feedback);
                draft.warnings.append({item.line, u"отзыв после «#» не переносится"_s});
            }
            if (findUnescaped(item.raw, u"->") >= 0)
                matching = true;
        }

        QStringList answers;
        QStringList correct;
        QStringList left;
        QStringList right;
        bool anyWrong = false;
        for (const GiftItem& item : std::as_const(items)) {
            if (matching) {
                const qsizetype arrow = findUnescaped(item.raw, u"->");
                if (item.mark != u'=' || arrow < 0)
                    return problem(item.line,
                                   u"в сопоставлении каждая пара пишется «=слева -> справа»"_s);
                const QString from = giftValue(item.raw.first(arrow));
                const QString to = giftValue(item.raw.sliced(arrow + 2));
                if (from.isEmpty() || to.isEmpty())
                    return problem(item.line, u"у пары сопоставления пустая сторона"_s);
                warnOfSeparator(from, item.line, draft.warnings);
                warnOfSeparator(to, item.line, draft.warnings);
                left.append(from);
                right.append(to);
                continue;
            }
            const QString value = giftValue(item.raw);
            if (value.isEmpty())
                return problem(item.line, u"пустой вариант ответа"_s);
            warnOfSeparator(value, item.line, draft.warnings);
            answers.append(value);
            if (item.mark == u'=')
                correct.append(value);
            else
                anyWrong = true;
        }

        NewQuestion& fields = draft.fields;
        fields.question = question;
        fields.score = directives.score.value_or(m_defaultScore);
        if (matching) {
            fields.type = typeCode(QuestionKind::Matching);
            fields.comparable = left.join(listSeparator);
            fields.correctAnswer = right.join(listSeparator);
            fields.comparableTo = directives.comparableTo.value_or(fields.correctAnswer);
        } else if (anyWrong) {
            if (correct.isEmpty())
                return problem(bodyLine, u"нет верного ответа: отметьте его знаком «=»"_s);
            fields.type = typeCode(QuestionKind::Choice);
            fields.answers = answers.join(listSeparator);
            fields.correctAnswer = correct.join(listSeparator);
        } else {
            fields.type = typeCode(QuestionKind::FreeAnswer);
            fields.correctAnswer = correct.join(listSeparator);
        }
        m_out.questions.append(draft);
    }

    static QString typeCode(QuestionKind kind) {
        for (const QuestionType& type : questionTypes()) {
            if (type.kind == kind)
                return type.code;
        }
        return {};
    }

    const QString& m_defaultScore;
    ReadQuestions& m_out;
};

// ---- Aiken ----

class AikenReader {
public:
    AikenReader(const QString& defaultScore, ReadQuestions& out)
        : m_defaultScore(defaultScore)
        , m_out(out) {}

    void read(const QList<Line>& lines) {
        // "A. text" or "A) text", Latin or Cyrillic capitals.
        static const QRegularExpression option(u"^([A-ZА-ЯЁ])[.)]\\s+(.*)$"_s);
        for (const Line& line : lines) {
            const QString text = line.text.trimmed();
            if (text.isEmpty()) {
                if (!m_question.isEmpty() && !m_skipping)
                    problem(m_start, u"вопрос не закончен строкой «ANSWER: …»"_s);
                reset();
                continue;
            }
            if (text.startsWith(u"ANSWER:"_s)) {
                if (!m_skipping)
                    finish(line.number, text.sliced(7).trimmed());
                reset();
                continue;
            }
            if (m_skipping)
                continue;
            const QRegularExpressionMatch match = option.match(text);
            if (match.hasMatch() && !m_question.isEmpty()) {
                const QString letter = match.captured(1);
                if (m_letters.contains(letter)) {
                    problem(line.number, u"вариант «%1» повторяется"_s.arg(letter));
                    m_skipping = true;
                    continue;
                }
                m_letters.append(letter);
                m_options.append(match.captured(2).trimmed());
                warnOfSeparator(m_options.last(), line.number, m_warnings);
                continue;
            }
            if (!m_options.isEmpty()) {
                problem(line.number, u"после вариантов ожидалась строка «ANSWER: …»"_s);
                m_skipping = true;
                continue;
            }
            if (m_question.isEmpty())
                m_start = line.number;
            m_question.append(text);
        }
        if (!m_question.isEmpty() && !m_skipping)
            problem(m_start, u"вопрос не закончен строкой «ANSWER: …»"_s);
    }

private:
    void problem(int line, const QString& reason) { m_out.problems.append({line, reason}); }

    void finish(int line, const QString& letter) {
        if (m_question.isEmpty())
            return problem(line, u"строка «ANSWER» без вопроса"_s);
        if (m_options.isEmpty())
            return problem(m_start, u"нет вариантов ответа «A. …»"_s);
        const qsizetype chosen = m_letters.indexOf(letter);
        if (chosen < 0)
            return problem(line, u"в ответе указан вариант «%1», которого нет"_s.arg(letter));
        DraftQuestion draft;
        draft.line = m_start;
        draft.warnings = m_warnings;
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
        m_warnings.clear();
        m_skipping = false;
    }

    const QString& m_defaultScore;
    ReadQuestions& m_out;
    QStringList m_question;
    QStringList m_letters;
    QStringList m_options;
    QList<TextProblem> m_warnings;
    int m_start = 0;
    // After a problem, the rest of the question up to its end is passed over.
    bool m_skipping = false;
};

// ---- writing GIFT ----

std::optional<QString> giftOf(const NewQuestion& question, QString* reason) {
    const QStringList correct = splitListText(question.correctAnswer);
    QStringList items;
    const QuestionType* type = questionTypeOf(question.type);
    if (!type) {
        *reason = u"тип «%1» в GIFT не записывается"_s.arg(question.type);
        return std::nullopt;
    }
    QStringList lines{u"// "_s + scoreDirective + u' ' + giftEscaped(question.score)};
    switch (type->kind) {
    case QuestionKind::FreeAnswer:
        for (const QString& item : correct)
            items.append(u'=' + giftEscaped(item));
        break;
    case QuestionKind::Choice:
        for (const QString& item : splitListText(question.answers))
            items.append((correct.contains(item) ? u'=' : u'~') + giftEscaped(item));
        break;
    case QuestionKind::Matching: {
        const QStringList left = splitListText(question.comparable);
        if (left.size() != correct.size()) {
            *reason = u"у сопоставления неравное число пунктов слева и в верной "
                      u"последовательности"_s;
            return std::nullopt;
        }
        for (qsizetype i = 0; i < left.size(); ++i)
            items.append(u'=' + giftEscaped(left.at(i)) + u" -> "_s + giftEscaped(correct.at(i)));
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

QString giftEscaped(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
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
    if (findUnescaped(text, u"{") >= 0)
        return QuestionTextFormat::Gift;
    for (const Line& line : linesOf(text)) {
        if (line.text.trimmed().startsWith(u"ANSWER:"_s))
            return QuestionTextFormat::Aiken;
    }
    return QuestionTextFormat::Gift;
}

ReadQuestions readQuestionText(const QString& text, QuestionTextFormat format,
                               const QString& defaultScore) {
    ReadQuestions out;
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
    for (const NewQuestion& question : questions) {
        QString reason;
        const std::optional<QString> chunk = giftOf(question, &reason);
        if (chunk) {
            // Written only when it reads back to the very same texts.
            const ReadQuestions back = readQuestionText(*chunk, QuestionTextFormat::Gift, {});
            if (back.problems.isEmpty() && back.questions.size() == 1 &&
                back.questions.first().fields == question) {
                chunks.append(*chunk);
                continue;
            }
            reason = u"GIFT не передаёт его без потерь (пробелы по краям, «->» слева, порядок "
                     u"или пустые пункты)"_s;
        }
        out.skipped.append({question.question, reason});
    }
    out.text = chunks.isEmpty() ? QString() : chunks.join(u"\n\n"_s) + u'\n';
    return out;
}
