/*
 * Keeps the question kinds in one static table, built on the first call, and answers both lookups,
 * code to kind and kind to code, by a linear search through it.
 */
#include "question_types.h"

#include <array>

using namespace Qt::StringLiterals;

std::span<const QuestionType> questionTypes() {
    static const std::array<QuestionType, 3> types{{
        {QuestionKind::FreeAnswer, u"wr"_s, u"Произвольный ответ"_s, u"Тип: произвольный ответ"_s},
        {QuestionKind::Choice, u"ch"_s, u"Выбор ответа"_s, u"Тип: выбрать ответ"_s},
        {QuestionKind::Matching, u"co"_s, u"Сопоставление"_s, u"Тип: сопоставление"_s},
    }};
    return types;
}

// The pointer leads into that static table, so callers may keep it but must not delete it.
const QuestionType* questionTypeOf(const QString& code) {
    for (const QuestionType& type : questionTypes()) {
        if (type.code == code)
            return &type;
    }
    return nullptr;
}

QString typeCode(QuestionKind kind) {
    for (const QuestionType& type : questionTypes()) {
        if (type.kind == kind)
            return type.code;
    }
    return {};
}
