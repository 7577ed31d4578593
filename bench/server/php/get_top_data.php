<?php
// The test list, in the order the tests were posted.
require __DIR__ . '/common.php';
if (method_is('GET')) {
    answer_rows(database()->query(
        'SELECT test_name AS testName, table_name AS tableName, score5 AS score_for_5,
                score4 AS score_for_4, score3 AS score_for_3, score2 AS score_for_2,
                class_number AS class, author
         FROM tests ORDER BY id')->fetchAll(PDO::FETCH_ASSOC));
}
