<?php
// Appends a question to a test; 404 when there is no such test.
require __DIR__ . '/common.php';
$fields = ['type', 'question', 'score', 'answers', 'correctAnswer', 'comparable', 'comparableTo',
           'tableName'];
if (method_is('POST') && ($form = form_fields($fields)) !== null) {
    $insert = database()->prepare(
        'INSERT INTO questions (test_id, type, question, score, answers, correct_answer,
                                comparable, comparable_to)
         SELECT id, ?, ?, ?, ?, ?, ?, ? FROM tests WHERE table_name = ?');
    $insert->execute($form);
    answer_change($insert->rowCount() > 0);
}
