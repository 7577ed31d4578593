<?php
// Every grade row, in the order they were stored.
require __DIR__ . '/common.php';
if (method_is('GET')) {
    answer_rows(database()->query(
        'SELECT user_name AS user, class_number AS class, test_name AS testName, grade
         FROM grades ORDER BY id')->fetchAll(PDO::FETCH_ASSOC));
}
