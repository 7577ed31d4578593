<?php
// A new test; 409 when its tableName is taken.
require __DIR__ . '/common.php';
$fields = ['testName', 'tableName', 'author', 'score5', 'score4', 'score3', 'score2', 'class'];
if (method_is('POST') && ($form = form_fields($fields)) !== null) {
    $insert = database()->prepare(
        'INSERT INTO tests (test_name, table_name, author, score5, score4, score3, score2,
                            class_number)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (table_name) DO NOTHING');
    $insert->execute($form);
    answer_change($insert->rowCount() > 0, 409);
}
