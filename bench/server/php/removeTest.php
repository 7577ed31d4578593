<?php
// Removes a test and its questions; a test that is not there is removed already.
require __DIR__ . '/common.php';
if (method_is('POST') && ($form = form_fields(['tableName'])) !== null) {
    $db = database();
    $db->exec('PRAGMA foreign_keys = ON');
    $db->prepare('DELETE FROM tests WHERE table_name = ?')->execute($form);
    answer_change(true);
}
