<?php
// Removes every question of a test with the text given.
require __DIR__ . '/common.php';
if (method_is('POST') && ($form = form_fields(['question', 'tableName'])) !== null) {
    database()->prepare(
        'DELETE FROM questions WHERE question = ?
         AND test_id IN (SELECT id FROM tests WHERE table_name = ?)')->execute($form);
    answer_change(true);
}
