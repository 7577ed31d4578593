#pragma once

#include <QLatin1StringView>
#include <QtGlobal>

// The names the server's answers and forms use, each written once. A test's
// list entry and its form share most of them; the form names its scores
// "score5" … "score2" where the list says "score_for_5" … "score_for_2".
namespace wire {

inline constexpr QLatin1StringView testName{"testName"};
inline constexpr QLatin1StringView tableName{"tableName"};
inline constexpr QLatin1StringView scoreFor5{"score_for_5"};
inline constexpr QLatin1StringView scoreFor4{"score_for_4"};
inline constexpr QLatin1StringView scoreFor3{"score_for_3"};
inline constexpr QLatin1StringView scoreFor2{"score_for_2"};
inline constexpr QLatin1StringView score5{"score5"};
inline constexpr QLatin1StringView score4{"score4"};
inline constexpr QLatin1StringView score3{"score3"};
inline constexpr QLatin1StringView score2{"score2"};
inline constexpr QLatin1StringView classNumber{"class"};
inline constexpr QLatin1StringView author{"author"};

inline constexpr QLatin1StringView type{"type"};
inline constexpr QLatin1StringView question{"question"};
inline constexpr QLatin1StringView score{"score"};
inline constexpr QLatin1StringView answers{"answers"};
inline constexpr QLatin1StringView correctAnswer{"correctAnswer"};
inline constexpr QLatin1StringView comparable{"comparable"};
inline constexpr QLatin1StringView comparableTo{"comparableTo"};

inline constexpr QLatin1StringView user{"user"};
inline constexpr QLatin1StringView grade{"grade"};

// The seven endpoints, each a path under the server's root.
namespace endpoint {
inline constexpr QLatin1StringView grades{"getGrades.php"};
inline constexpr QLatin1StringView tests{"get_top_data.php"};
inline constexpr QLatin1StringView questions{"getFullTestData.php"};
inline constexpr QLatin1StringView postTest{"postTest.php"};
inline constexpr QLatin1StringView removeTest{"removeTest.php"};
inline constexpr QLatin1StringView postQuestion{"postQuestion.php"};
inline constexpr QLatin1StringView removeQuestion{"removeQuestion.php"};
} // namespace endpoint

// From this size up an answer leaves enough freed memory behind, once read and replaced, to be
// worth handing back to the system at once.
inline constexpr qsizetype largeAnswerBytes = qsizetype(1) * 1024 * 1024;

} // namespace wire
