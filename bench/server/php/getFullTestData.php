<?php
// The questions of one test, in the order they were posted.
require __DIR__ . '/common.php';
if (method_is('POST') && ($form = form_fields(['tableName'])) !== null) {
    $read = database()->prepare(
        'SELECT q.type, q.question, q.score, q.answers, q.correct_answer AS correctAnswer,
                q.comparable, q.comparable_to AS comparableTo
         FROM questions q JOIN tests t ON t.id = q.test_id
         WHERE t.table_name = ? ORDER BY q.id');
    $read->execute($form);
    answer_rows($read->fetchAll(PDO::FETCH_ASSOC));
}
