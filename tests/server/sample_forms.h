#pragma once

// The forms of one test and of one free-answer question of the test "t", as the server tests post
// them.
#include "server_client.h"

inline plainhttp::FormFields testFields(const QString& tableName) {
    using namespace Qt::StringLiterals;
    return {{u"testName"_s, u"т"_s}, {u"tableName"_s, tableName}, {u"author"_s, u"а"_s},
            {u"score2"_s, u"2"_s},   {u"score3"_s, u"3"_s},       {u"score4"_s, u"4"_s},
            {u"score5"_s, u"5"_s},   {u"class"_s, u"5А"_s}};
}

inline plainhttp::FormFields questionFields(const QString& text) {
    using namespace Qt::StringLiterals;
    return {{u"question"_s, text},         {u"type"_s, u"wr"_s},     {u"answers"_s, u""_s},
            {u"correctAnswer"_s, u"да"_s}, {u"comparable"_s, u""_s}, {u"comparableTo"_s, u""_s},
            {u"score"_s, u"1"_s},          {u"tableName"_s, u"t"_s}};
}
